#pragma once
// The snapshot of the settings the sync worker works with. The application builds it from
// its settings and data folders, hands it over at start and sends it whole on every change.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "config/data_paths.h"
#include "config/settings.h"

namespace qmrx::sync {

// Stands in for a device name that is blank after trimming.
inline constexpr std::string_view kDefaultDeviceName = "Linux";

struct WorkerSettings {
  std::filesystem::path notes_dir;
  // The folder into which synchronisation moves the local files it removes.
  std::filesystem::path trash_dir;
  std::string device_name;
  // The three OAuth-client texts exactly as stored in the settings (untrimmed).
  std::string client_id;
  std::string client_secret;
  std::string scope;
  std::chrono::seconds interval{0};
  std::uint64_t max_file_bytes = 0;
  bool auto_sync = true;
  bool paused = false;
  config::Language language = config::Language::zh;

  bool operator==(const WorkerSettings&) const = default;
};

// The worker's snapshot of `settings`, with the notes and trash folders taken from `paths`.
WorkerSettings make_worker_settings(const config::Settings& settings, const config::Paths& paths);

}  // namespace qmrx::sync
