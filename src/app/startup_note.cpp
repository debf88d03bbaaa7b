#include "app/startup_note.h"

#include <system_error>

#include "notes/paths.h"

namespace qmrx::app {

namespace {

// Only a regular file is read as a note: a FIFO, socket or device node could block.
bool is_regular_note(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

}  // namespace

Result<StartupNote> startup_note(notes::NotesManager& notes, const config::Settings& settings,
                                 const std::filesystem::path& notes_dir) {
  if (settings.startup_open == config::StartupOpen::last_note) {
    if (auto last = notes::clean_relative_path(settings.last_opened)) {
      if (is_regular_note(notes::join_segments(notes_dir, *last))) return StartupNote{std::string(*last), true};
    }
  }
  auto todo = notes.ensure_todo();
  if (!todo) return fail(std::move(todo.error()));
  return StartupNote{std::move(*todo), false};
}

}  // namespace qmrx::app
