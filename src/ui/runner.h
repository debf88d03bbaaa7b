#pragma once
// The native UI runner: one GLFW window with an OpenGL 3 context and Dear ImGui. It waits
// for input or the earliest requested repaint and draws as its schedule says (see
// runner_schedule.h), calls the application's per-frame update, its save hook every 30
// seconds and at close, then its exit hook behind the hidden window, and keeps the window's
// geometry and the toolkit's UI memory in the window-state file.

#include <GLFW/glfw3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_context.h"
#include "util/error.h"

namespace qmrx::ui {

// What one frame tells the runner about the main window and asks of it.
struct Frame {
  // The close button was pressed (or a close was asked for) since the last frame.
  bool close_requested = false;
  // Keep the window open after a close request.
  bool cancel_close = false;
  // Close the window (the next frame sees close_requested).
  bool close = false;
  // SIGTERM or SIGINT asked for the close: it ends the program without any question.
  bool close_signalled = false;
  // A new title for the window.
  std::optional<std::string> title;
};

class RunnerApp {
 public:
  virtual ~RunnerApp() = default;
  virtual void update(Frame& frame) = 0;
  virtual void save() = 0;
  virtual void on_exit() = 0;
  // Called right after the first frame has been presented. May come again (a test harness
  // calls it after every frame); only the first call counts.
  virtual void window_shown() {}
  // Asked after the exit hook: whether every thread of the application that may touch
  // process-wide state has ended. When one still runs, the process ends without tearing
  // anything down (the settings and the window state are saved by then).
  virtual bool threads_ended() const { return true; }
  // Called on a close by signal where no question may be put (a logout): unsaved work is
  // to be kept without asking. May run on the signal thread while the frame loop is idle.
  virtual void keep_edits_on_signal() {}
};

struct CreationContext {
  UiHandle ui;
};

using CreateApp = std::function<std::unique_ptr<RunnerApp>(CreationContext&)>;

// An RGBA image, rows top to bottom.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

struct WindowOptions {
  std::string title;
  std::string app_id;
  int width = 1280;
  int height = 760;
  int min_width = 720;
  int min_height = 420;
  bool maximized = false;
  std::vector<IconImage> icons;
  std::filesystem::path persistence_file;
  std::chrono::seconds auto_save_interval{30};
  // End the process (status 0) once the exit hook has returned and the application's threads
  // have ended, without tearing the window and the toolkit down: everything is saved by
  // then, and the teardown (a software renderer's context above all) can take longer than the
  // rest of the exit. Text the program put on the clipboard keeps the teardown, which hands it
  // to the desktop's clipboard manager.
  bool end_process_at_exit = false;
};

// Runs until the window has closed (after the save and exit hooks). When the application's
// threads have not ended by then, or the options ask for it, the process ends inside this
// call, with status 0.
Result<void> run_native(const WindowOptions& options, const CreateApp& create_app);

}  // namespace qmrx::ui
