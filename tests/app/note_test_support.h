#pragma once
// An App on a temporary notes folder in English, with a recording stand-in for the sync
// worker and no use of the desktop's recycle bin, plus small file helpers.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "sync/worker/worker_handle.h"
#include "ui/dialogs.h"
#include "util/hash.h"

namespace qmrx::app {

inline config::Settings note_test_settings() {
  config::Settings s;
  s.language = config::Language::en;
  s.use_os_trash = false;
  return s;
}

class NotesFixture : public AppFixture {
 public:
  explicit NotesFixture(config::Settings settings = note_test_settings())
      : AppFixture(settings), initial_settings_(std::move(settings)) {
    // The real worker goes; a handle without a thread keeps what the App sends.
    app->worker->shutdown();
    // The tests' own writes must not reach the App as watcher batches at a moment that
    // depends on the machine's load; watcher batches are tested on their own. Stopping
    // waits for the watcher's last batch, which is taken here, before the recording starts.
    app->watcher.reset();
    app->drain_background_events();
    reset();
  }

  // An empty notes folder and the App as after start with no note open: lets one App
  // (slow to build: it loads the system fonts) serve every row of a table.
  void reset() {
    for (const auto& entry : std::filesystem::directory_iterator(app->paths.notes_dir)) {
      std::filesystem::remove_all(entry.path());
    }
    commands = make_channel<sync::WorkerCommand>();
    app->worker.emplace(commands, std::nullopt);
    app->settings = initial_settings_.clone();
    app->open_note.reset();
    app->dialog.reset();
    app->notice.reset();
    app->pending_jump.reset();
    app->expanded_folders.clear();
    app->quit_confirmed = false;
    step();
  }

  std::filesystem::path file(std::string_view relative) const { return app->paths.notes_dir / relative; }

  void write(std::string_view relative, std::string_view bytes) const {
    std::filesystem::create_directories(file(relative).parent_path());
    std::ofstream(file(relative), std::ios::binary) << bytes;
  }

  std::string read(std::string_view relative) const {
    std::ifstream in(file(relative), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The commands sent since the last call.
  std::size_t local_changes() {
    std::size_t count = 0;
    while (auto command = commands->try_recv()) count += command->is<sync::WorkerCommand::LocalChanged>() ? 1 : 0;
    return count;
  }

  std::vector<sync::WorkerCommand> sent() {
    std::vector<sync::WorkerCommand> out;
    while (auto command = commands->try_recv()) out.push_back(std::move(*command));
    return out;
  }

  // Opens a note from disk and, when `edited` is given, puts it in edit mode with that text.
  void open(std::string_view relative, std::optional<std::string> edited = std::nullopt) {
    app->load_note(relative);
    ASSERT_TRUE(app->open_note);
    if (edited) {
      app->open_note->editing = true;
      app->open_note->dirty = true;
      app->open_note->text = std::move(*edited);
    }
  }

  std::string notice() const { return app->notice ? app->notice->text : std::string(); }

  template <class T>
  T* dialog_as() {
    return app->dialog ? std::get_if<T>(&*app->dialog) : nullptr;
  }

  // Draws the open dialog for a few frames (an auto-sized window and its lists settle),
  // then clicks the button with this caption; the frame of the release, or none without
  // such a button.
  std::optional<ui::Frame> click_dialog_button(std::string_view caption) {
    for (int i = 0; i < 4; ++i) step();
    for (const auto& button : ui::dialog_button_layout()) {
      if (button.label != caption) continue;
      ImGuiIO& io = ImGui::GetIO();
      harness.move_mouse(button.rect.GetCenter());
      step();
      io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
      step();
      io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
      return step();
    }
    return std::nullopt;
  }

  bool dialog_button_enabled(std::string_view caption) {
    step();
    for (const auto& button : ui::dialog_button_layout()) {
      if (button.label == caption) return button.enabled;
    }
    return false;
  }

  ChannelPtr<sync::WorkerCommand> commands;

 private:
  config::Settings initial_settings_;
};

}  // namespace qmrx::app
