// Process start-up: logging, data folders, settings, folders, the single-instance lock and
// the window options; then the UI runner takes over until the window closes.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "app/app.h"
#include "app/fatal_error.h"
#include "config/data_paths.h"
#include "config/settings.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "ui/runner.h"
#include "ui/fonts.h"
#include "ui/text.h"
#include "ui/window_icon.h"
#include "util/allocator.h"
#include "util/log.h"

namespace {

using namespace qmrx;

void report_fatal_error(const std::string& message) {
  app::report_fatal_error(message, platform::show_warning_box);
}

}  // namespace

// Runs before any library's initialiser, so the allocator's own first memory, which the
// main thread's start-up and the renderer fill, is taken with the options already set.
[[gnu::used, gnu::section(".preinit_array")]] constexpr void (*kAllocatorOptions)() = &qmrx::prefer_large_pages;

int main() {
  log::init_from_env();
  const auto startup = log::get(log::target::startup);

  auto paths = config::Paths::resolve();
  if (!paths) {
    report_fatal_error("Cannot determine data folders: " + paths.error().to_string());
    return 1;
  }
  config::LoadedSettings loaded = config::read_settings_file(paths->config_file);
  paths->apply_notes_dir(loaded.settings.notes_dir);
  if (auto created = paths->create_dirs(); !created) {
    report_fatal_error(created.error().to_string());
    return 1;
  }

  std::optional<platform::InstanceLock> lock;
  // A start right after a close waits for the instance that is still ending.
  auto acquired = platform::InstanceLock::acquire_waiting(paths->lock_file());
  if (auto* error = std::get_if<Error>(&acquired)) {
    startup->warn("cannot create lock file: {}", error->message());
  } else if (std::holds_alternative<platform::InstanceLock::Refused>(acquired)) {
    report_fatal_error(std::string(ui::ui_text(loaded.settings.language, 240)));
    return 0;
  } else {
    lock.emplace(std::move(std::get<platform::InstanceLock>(acquired)));
  }

  ui::WindowOptions options;
  options.title = std::string(app::kProductName);
  options.app_id = std::string(app::kProductName);
  options.icons = {ui::draw_window_icon(32), ui::draw_window_icon(64)};
  options.persistence_file = paths->window_state_file();
  options.end_process_at_exit = true;
  std::error_code ec;
  options.maximized = !std::filesystem::exists(options.persistence_file, ec);

  auto create_app = [paths = std::move(*paths), loaded = std::move(loaded)](
                        ui::CreationContext& creation) mutable -> std::unique_ptr<ui::RunnerApp> {
    return std::make_unique<app::App>(creation, std::move(paths), std::move(loaded.settings), std::move(loaded.kept));
  };
  auto result = ui::run_native(options, create_app);
  lock.reset();
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().to_string().c_str());
    return 1;
  }
  return 0;
}
