#include "notes/manager_build.h"

#include <fmt/format.h>

#include "notes/files.h"
#include "util/fs.h"

namespace qmrx::notes {

Result<std::unique_ptr<NotesManager>> build_notes_manager(const config::Paths& paths, std::shared_ptr<std::mutex> lock,
                                                          std::shared_ptr<MoveJournal> journal, TempSweep sweep) {
  std::error_code ec;
  std::filesystem::create_directories(paths.notes_dir, ec);
  if (ec) {
    return fail(Error::system(ec).context(fmt::format("creating notes folder {}", fs::display(paths.notes_dir))));
  }
  if (!lock) lock = std::make_shared<std::mutex>();
  // The sync worker may be in the middle of an atomic write of its own in this folder.
  switch (sweep) {
    case TempSweep::Now: remove_temp_files(paths.notes_dir, lock.get()); break;
    case TempSweep::InBackground: remove_temp_files_in_background(paths.notes_dir, lock); break;
    case TempSweep::Later: break;
  }
  return std::make_unique<NotesManager>(paths.notes_dir, paths.trash_dir(), std::move(lock), std::move(journal));
}

}  // namespace qmrx::notes
