#pragma once
// A signed-in sync worker against the in-process fake Google server: a notes folder, the
// worker's and the session's connections to one sync database, a clock the test moves,
// and the applier the passes use (a small test double, or the real one).

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_drive_client.h"
#include "support/fake_google.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "sync/apply/apply_action.h"
#include "sync/worker/worker.h"
#include "sync/worker/worker_pass.h"

namespace qmrx::testing {

// Carries out the plan items the pass scenarios need against the fake's own state and the
// session's database, and records every item it is handed.
class TestApplier {
 public:
  explicit TestApplier(FakeGoogle& fake) : fake_(fake) {}
  sync::SyncResult<sync::ApplyOutcome> operator()(sync::DriveSession& session, const std::string& root_id,
                                                  const sync::PlanItem& item, sync::SyncStats& stats);
  std::vector<sync::PlanItem> handed;

 private:
  FakeGoogle& fake_;
};

class PassWorld {
 public:
  // `real_applier`: the program's own `apply_action` instead of the test double.
  explicit PassWorld(bool real_applier = false);
  // Another device of the same account on `shared`'s Drive, with the program's applier.
  PassWorld(FakeGoogle& shared, std::string device_name);

 private:
  PassWorld(std::unique_ptr<FakeGoogle> own, FakeGoogle* shared, std::string device_name, bool real_applier);
  std::unique_ptr<FakeGoogle> own_fake_;

 public:
  FakeGoogle& fake;
  FakeDriveClient drive{fake, sync::google_drive::RetryPolicy{.base_delay = std::chrono::milliseconds(1),
                                                              .max_delay = std::chrono::milliseconds(1),
                                                              .request_timeout = std::chrono::seconds(5),
                                                              .max_attempts = 2}};
  TempDir dir;
  TestClock clock;
  sync::SyncWorker worker;
  std::shared_ptr<TestApplier> applier;
  sync::ApplyFn apply;

  std::filesystem::path notes() const { return dir / "notes"; }
  sync::DriveSession& session() { return *worker.session; }
  sync::SyncDatabase& db() { return *worker.session->db; }

  // The product's root folder on the fake, with the files below it given as path → content
  // (a path ending in "/" is a folder).
  std::string seed_drive(const std::vector<std::pair<std::string, std::string>>& items);
  void write_note(const std::string& relative, const std::string& content);
  void run_pass() { sync::sync_pass(worker, apply); }
  sync::SyncStatus status() const { return worker.status.status->clone(); }
  // The sync log, oldest first.
  std::vector<std::string> log_lines();
  // Seconds from now to the next automatic pass; -1 without one.
  long long retry_seconds() const;
  // Files (not folders) below the product's root folder on the fake that are not trashed,
  // as "path=content", sorted.
  std::vector<std::string> drive_notes() const;
  // Notes in the notes folder as "path=content", sorted.
  std::vector<std::string> local_notes() const;
  // Files in the program's own Trash folder.
  std::size_t local_trash_files() const;
};

}  // namespace qmrx::testing
