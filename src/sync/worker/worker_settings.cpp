/*
 * Converts the stored settings and data folders into the flat value the worker runs on, turning
 * minutes into seconds and megabytes into bytes on the way.
 */
#include "sync/worker/worker_settings.h"

#include "util/unicode.h"

namespace qmrx::sync {

WorkerSettings make_worker_settings(const config::Settings& settings, const config::Paths& paths) {
  WorkerSettings out;
  out.notes_dir = paths.notes_dir;
  out.trash_dir = paths.trash_dir();
  out.device_name = std::string(unicode::trim(settings.sync.device_name));
  if (out.device_name.empty()) out.device_name = std::string(kDefaultDeviceName);
  out.client_id = settings.google.client_id;
  out.client_secret = settings.google.client_secret;
  out.scope = settings.google.scope;
  out.interval = std::chrono::seconds(std::int64_t{settings.sync.interval_minutes} * 60);
  // Multiplied in 64 bits, so large limits do not wrap: 5000 MB gives 5242880000 bytes, more than
  // 32 bits hold.
  out.max_file_bytes = std::uint64_t{settings.sync.max_file_mb} * 1048576u;
  out.auto_sync = settings.sync.auto_sync;
  out.paused = settings.sync.paused;
  out.language = settings.language;
  return out;
}

}  // namespace qmrx::sync
