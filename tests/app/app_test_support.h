#pragma once
// An App on a temporary data folder, stepped frame by frame in the headless harness.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "sync/worker/worker_handle.h"
#include "support/imgui_harness.h"

namespace qmrx::app {

class AppFixture {
 public:
  // Without `first_frame`, the App is made but no frame is drawn yet.
  explicit AppFixture(config::Settings settings = {}, bool first_frame = true) {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("qmrx-app-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    auto paths = config::Paths::from_dirs(root_ / "config.toml", root_);
    paths.apply_notes_dir(settings.notes_dir);
    (void)paths.create_dirs();
    auto creation = harness.creation();
    app = std::make_unique<App>(creation, paths, std::move(settings));
    if (first_frame) harness.step(*app);
  }
  ~AppFixture() {
    if (app) app->on_exit();
    app.reset();
    std::filesystem::remove_all(root_);
  }
  AppFixture(const AppFixture&) = delete;
  AppFixture& operator=(const AppFixture&) = delete;

  ui::Frame step(ui::Frame frame = {}) { return harness.step(*app, std::move(frame)); }

  // Steps frames until `done` holds, waiting on the background channel between them;
  // false when it still does not hold after 20 seconds.
  template <class Pred>
  bool step_until(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{app->events->wait_fd(), POLLIN, 0};
      ::poll(&fd, 1, 200);
      step();
    }
    return true;
  }
  const std::filesystem::path& root() const { return root_; }

  test::ImGuiHarness harness;
  std::unique_ptr<App> app;

 private:
  std::filesystem::path root_;
};

inline LoadedNote note(std::string path, std::string text, bool editing = false, bool dirty = false) {
  LoadedNote n;
  n.path = std::move(path);
  n.text = std::move(text);
  n.editing = editing;
  n.dirty = dirty;
  return n;
}

// Default settings in English, for tests that look for English texts.
inline config::Settings english() {
  config::Settings s;
  s.language = config::Language::en;
  return s;
}

// Replaces the real worker by a channel the test reads.
inline ChannelPtr<sync::WorkerCommand> fake_worker(App& app) {
  if (app.worker) app.worker->shutdown();
  auto commands = make_channel<sync::WorkerCommand>();
  app.worker.emplace(commands, std::nullopt);
  return commands;
}

}  // namespace qmrx::app
