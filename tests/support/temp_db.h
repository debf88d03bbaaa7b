#pragma once
// Fixtures of the sync-database tests: a fresh folder for "sync.db", a clock the test
// sets by hand, and entries with every required field filled.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sync/db/database.h"
#include "sync/db/records.h"
#include "util/time.h"

namespace qmrx::testing {

class TempDbFolder {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }
  // "sync.db" inside the folder.
  std::filesystem::path db_path() const { return dir_ / "sync.db"; }

 private:
  TempDir dir_;
};

// A clock that stands still at the time it was last set to.
class DbTestClock final : public Clock {
 public:
  // "2026-03-01T08:05:09Z" and the like; the test fails on a text it cannot read.
  explicit DbTestClock(std::string_view rfc3339 = "2026-03-01T08:05:09Z") { set(rfc3339); }
  void set(std::string_view rfc3339);
  void set(SystemTime time) { now_.store(time); }
  void advance(std::chrono::seconds by) { now_.store(now_.load() + by); }

  SystemTime system_now() const override { return now_.load(); }
  SteadyTime steady_now() const override { return SteadyTime(now_.load().time_since_epoch()); }

 private:
  std::atomic<SystemTime> now_;
};

// A file entry with every required field filled from its arguments.
sync::Entry db_entry(std::string_view uid, std::string_view local_path, std::string_view remote_id,
                     sync::EntryKind kind = sync::EntryKind::File);

// One random step of a write transaction: begins one when none is open, otherwise commits
// it (`commit`) or rolls it back.
inline ::testing::AssertionResult step_transaction(sync::SyncDatabase& db,
                                                   std::optional<sync::SqliteTransaction>& transaction, bool commit) {
  if (!transaction) {
    auto begun = db.transaction();
    if (!begun) return ::testing::AssertionFailure() << "cannot begin a transaction";
    transaction.emplace(std::move(*begun));
  } else if (commit) {
    if (!transaction->commit()) return ::testing::AssertionFailure() << "cannot commit";
    transaction.reset();
  } else {
    transaction.reset();
  }
  return ::testing::AssertionSuccess();
}

// A test with a freshly opened sync database in a folder of its own, on `clock_`.
class OpenDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sync::SyncDatabase::open(folder_.db_path(), clock_);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_.emplace(std::move(*opened));
  }

  sync::SyncDatabase& db() { return *db_; }

  TempDbFolder folder_;
  DbTestClock clock_;
  std::optional<sync::SyncDatabase> db_;
};

}  // namespace qmrx::testing
