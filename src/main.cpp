// Process start-up: logging, data folders, settings and folders. The window comes later.

#include <cstdio>

#include "config/data_paths.h"
#include "config/settings.h"
#include "util/log.h"

namespace {

int fatal(const std::string& message) {
  qmrx::log::get(qmrx::log::target::startup)->error("{}", message);
  return 1;
}

}  // namespace

int main() {
  using namespace qmrx;
  log::init_from_env();

  auto paths = config::Paths::resolve();
  if (!paths) return fatal("Cannot determine data folders: " + paths.error().to_string());

  const config::Settings settings = config::load_settings(paths->config_file);
  paths->apply_notes_dir(settings.notes_dir);
  if (auto created = paths->create_dirs(); !created) return fatal(created.error().to_string());

  if (auto saved = config::save_settings(settings, paths->config_file); !saved) {
    log::get(log::target::app)->warn("failed to save settings: {}", saved.error().to_string());
  }
  std::puts("Quillmarrowex: the window is not built yet.");
  return 0;
}
