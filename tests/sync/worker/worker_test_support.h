#pragma once
// Shared pieces of the sync worker tests: a clock the test moves, a temporary folder and a
// worker on the test thread with its own sync database.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "sync/db/database.h"
#include "sync/db/records.h"
#include "sync/worker/worker.h"
#include "util/time.h"

namespace qmrx::sync::testing_support {

class FakeClock : public Clock {
 public:
  SystemTime system_now() const override { return system_; }
  SteadyTime steady_now() const override { return steady_; }
  void advance(std::chrono::milliseconds by) {
    system_ += by;
    steady_ += by;
  }

 private:
  SystemTime system_ = SystemTime(std::chrono::seconds(1'800'000'000));
  SteadyTime steady_ = SteadyTime(std::chrono::hours(1000));
};

inline ConflictRecord open_conflict(std::int64_t id, std::string path) {
  ConflictRecord c;
  c.id = id;
  c.kind = "edit_edit";
  c.path = std::move(path);
  return c;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmrx-worker-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The settings every worker test starts from; no OAuth client, so the worker stays signed out.
inline WorkerSettings base_worker_settings(const std::filesystem::path& root) {
  WorkerSettings s;
  s.notes_dir = root / "Notes";
  s.trash_dir = root / "internal" / "Trash";
  s.device_name = "Linux";
  s.interval = std::chrono::minutes(5);
  s.max_file_bytes = 5 * 1048576;
  return s;
}

// Gives the worker a sync database in `root`, `base_worker_settings`, a file lock, the status
// handle and the clock; the worker is not started.
inline Result<void> set_up_worker(SyncWorker& worker, const std::filesystem::path& root, const Clock& clock,
                                  StatusHandle status) {
  worker.db_path = root / "sync.db";
  auto db = SyncDatabase::open(worker.db_path, clock);
  if (!db) return fail(std::move(db.error()));
  worker.db.emplace(std::move(*db));
  worker.settings = base_worker_settings(root);
  worker.file_lock = std::make_shared<std::mutex>();
  worker.status = std::move(status);
  worker.clock = &clock;
  return {};
}

}  // namespace qmrx::sync::testing_support
