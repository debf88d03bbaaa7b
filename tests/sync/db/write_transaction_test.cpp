// The engine's write transaction against a second connection that holds the write lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_db.h"
#include "sync/db/write_transaction.h"

namespace qmrx::sync {
namespace {

using testing::OpenDatabaseTest;

class WriteTransactionTest : public OpenDatabaseTest {};

// A transaction that reads and then writes waits for the other connection's write
// instead of failing at once, and its body runs whole.
TEST_F(WriteTransactionTest, WaitsForAnotherConnectionsWrite) {
  auto other = SyncDatabase::open(folder_.db_path());
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->connection().execute_batch("BEGIN IMMEDIATE"));
  ASSERT_TRUE(other->meta_set("held", "1"));
  std::atomic<bool> started{false};
  std::thread release([&] {
    while (!started) std::this_thread::yield();
    // How long the other write lasts; the transaction below must outwait it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(other->connection().execute_batch("COMMIT"));
  });
  int runs = 0;
  started = true;
  auto done = write_transaction(db(), [&]() -> Result<int> {
    ++runs;
    auto held = db().meta_get("held");
    if (!held) return std::unexpected(std::move(held.error()));
    if (auto r = db().meta_set("after", held->value_or("none")); !r) return std::unexpected(std::move(r.error()));
    return 7;
  });
  release.join();
  ASSERT_TRUE(done) << done.error().error.to_string();
  EXPECT_EQ(*done, 7);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(db().meta_get("after").value(), "1") << "the body saw the other connection's committed write";
}

TEST_F(WriteTransactionTest, AFailedBodyRollsBackAndSaysWhereItFailed) {
  auto failed = write_transaction(db(), [&]() -> Result<void> {
    if (auto r = db().meta_set("k", "v"); !r) return r;
    return fail("the body failed");
  });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().in_body);
  EXPECT_EQ(failed.error().error.to_string(), "the body failed");
  EXPECT_FALSE(db().meta_get("k").value());
  EXPECT_FALSE(db().connection().in_transaction());
}

TEST_F(WriteTransactionTest, ABeginThatCannotStartIsNoBodyFailure) {
  ASSERT_TRUE(db().connection().execute_batch("BEGIN"));
  int runs = 0;
  auto failed = write_transaction(db(), [&]() -> Result<void> {
    ++runs;
    return {};
  });
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().in_body);
  EXPECT_EQ(runs, 0);
  (void)db().connection().execute_batch("ROLLBACK");
}

}  // namespace
}  // namespace qmrx::sync
