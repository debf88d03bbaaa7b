// Conflicts, tombstones, the sync log, meta values and the reset.

#include <gtest/gtest.h>
#include <algorithm>

#include "support/temp_db.h"
#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {
namespace {

using testing::db_entry;
using testing::DbTestClock;
using testing::TempDbFolder;

// Adds helpers that read tables with direct SQL, so that a check also sees rows the public methods
// leave out, such as resolved conflicts. The tests set clock_ to fix the times that db() writes.
class DbStateTest : public testing::OpenDatabaseTest {
 protected:
  // The table name is joined into the text because SQL cannot bind a table name as a parameter.
  // Count(*) gives a row even for an empty table, so the inner value is present unless the query
  // fails.
  std::int64_t count(std::string_view table) {
    // Table names come from the test itself.
    auto n = query_one<std::int64_t>(db().connection(), "SELECT count(*) FROM " + std::string(table),
                                     [](const SqliteStatement& row) { return row.integer(0); });
    return n.value().value();
  }

  // Sorted by remote id so that the result can be compared as a whole. A failed query or column
  // read throws from value() and ends the test.
  std::vector<Tombstone> tombstones() {
    return query_all<Tombstone>(db().connection(),
                                "SELECT remote_id, path, origin, deleted_at FROM tombstones ORDER BY remote_id",
                                [](const SqliteStatement& row) -> Result<Tombstone> {
                                  return Tombstone{row.text(0).value(), row.text(1).value(), row.text(2).value(),
                                                   row.text(3).value()};
                                })
        .value();
  }

};

TEST_F(DbStateTest, OpenConflictsAreListedNewestFirstUntilResolved) {
  // Each conflict gets its own hour, so the times and the ids rise together and newest first means
  // the third one leads.
  clock_.set("2026-01-01T10:00:00Z");
  ASSERT_TRUE(db().add_conflict("edit_edit", "a.txt", "a (conflict).txt", "both changed", "Laptop"));
  clock_.set("2026-01-01T11:00:00Z");
  ASSERT_TRUE(db().add_conflict("edit_local_delete_remote", "b.txt", std::nullopt, "", std::nullopt));
  clock_.set("2026-01-01T12:00:00Z");
  ASSERT_TRUE(db().add_conflict("first_sync", "c.txt", std::nullopt, "third", std::nullopt));

  auto open = db().open_conflicts().value();
  ASSERT_EQ(open.size(), 3u);
  // The id is copied from the record itself, as the test does not depend on its number. The last
  // field, the time of resolution, is empty while the conflict is open.
  EXPECT_EQ(open[2], (ConflictRecord{open[2].id, "edit_edit", "a.txt", "a (conflict).txt", "both changed", "Laptop",
                                     "2026-01-01T10:00:00Z", std::nullopt}));
  EXPECT_EQ(open[1].detail, "");
  EXPECT_GT(open[0].id, open[1].id);
  EXPECT_GT(open[1].id, open[2].id);

  // Kept aside because open is overwritten below, and the resolved conflict is no longer in the
  // new list.
  const std::int64_t oldest = open[2].id;
  ASSERT_TRUE(db().resolve_conflict(oldest));
  ASSERT_TRUE(db().resolve_conflict(9999));  // unknown: nothing happens
  open = db().open_conflicts().value();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].path, "c.txt");
  EXPECT_EQ(open[1].path, "b.txt");
  EXPECT_EQ(count("conflicts"), 3);  // resolved rows stay

  // Resolving again moves the time of resolution.
  clock_.set("2026-02-01T00:00:00Z");
  ASSERT_TRUE(db().resolve_conflict(oldest));
  auto resolved_at = query_one<std::string>(db().connection(), "SELECT resolved_at FROM conflicts WHERE id = ?1",
                                            [](const SqliteStatement& row) { return row.text(0); }, oldest);
  EXPECT_EQ(resolved_at.value(), "2026-02-01T00:00:00Z");
}

// An ordinary SQLite row id would start again at 1 once the table is empty, and the second
// conflict would get the id of the first. The new id has to be larger even though the first row is
// gone.
TEST_F(DbStateTest, ConflictIdsAreNeverReused) {
  ASSERT_TRUE(db().add_conflict("edit_edit", "a.txt", std::nullopt, "", std::nullopt));
  const std::int64_t first = db().open_conflicts().value()[0].id;
  ASSERT_TRUE(db().connection().execute_batch("DELETE FROM conflicts"));
  ASSERT_TRUE(db().add_conflict("edit_edit", "a.txt", std::nullopt, "", std::nullopt));
  EXPECT_GT(db().open_conflicts().value()[0].id, first);
}

TEST_F(DbStateTest, ATombstoneIsReplacedAndPurgedAfterItsDays) {
  clock_.set("2026-01-01T00:00:00Z");
  ASSERT_TRUE(db().put_tombstone("d1", "a.txt", tombstone_origin_text(TombstoneOrigin::LocalDelete)));
  clock_.set("2026-01-02T00:00:00Z");
  ASSERT_TRUE(db().put_tombstone("d1", "b.txt", tombstone_origin_text(TombstoneOrigin::RemoteDelete)));
  // A second tombstone for the same remote id replaces path, origin and time, and leaves one row.
  EXPECT_EQ(tombstones(), (std::vector<Tombstone>{{"d1", "b.txt", "remote-delete", "2026-01-02T00:00:00Z"}}));

  struct Case {
    const char* written;
    bool survives;
  };
  // The purge runs at noon on 1 April. Going back 31 days of March, 28 of February and 31 of
  // January makes 90 and ends at noon on 1 January, so a tombstone from that very second is still
  // kept.
  const Case cases[] = {
      {"2026-01-01T12:00:00Z", true},   // exactly 90 days before the purge
      {"2026-01-01T11:59:59Z", false},  // one second more
      {"2025-06-01T00:00:00Z", false},
      {"2026-03-31T12:00:00Z", true},
  };
  // Removes d1, so that the table holds just the rows of the cases.
  ASSERT_TRUE(db().connection().execute_batch("DELETE FROM tombstones"));
  int n = 0;
  for (const Case& c : cases) {
    clock_.set(c.written);
    ASSERT_TRUE(db().put_tombstone("id" + std::to_string(n++), "p", "local-delete"));
  }
  clock_.set("2026-04-01T12:00:00Z");
  ASSERT_TRUE(db().purge_tombstones(90));
  const auto left = tombstones();
  // Counting restarts at 0 so that the ids match the order in which the cases were written.
  n = 0;
  for (const Case& c : cases) {
    const std::string id = "id" + std::to_string(n++);
    const bool present = std::ranges::any_of(left, [&](const Tombstone& t) { return t.remote_id == id; });
    EXPECT_EQ(present, c.survives) << c.written;
  }
}

TEST_F(DbStateTest, TheLogKeepsItsNewest500Lines) {
  for (int i = 1; i <= 501; ++i) db().log(i % 2 ? "info" : "warn", "line " + std::to_string(i));
  EXPECT_EQ(count("sync_log"), 500);
  auto recent = db().recent_log(100).value();
  ASSERT_EQ(recent.size(), 100u);
  EXPECT_EQ(recent.front(), (SyncLogLine{"2026-03-01T08:05:09Z", "info", "line 501"}));
  // A hundred lines counted back from 501 end at 402.
  EXPECT_EQ(recent.back().message, "line 402");
  auto all = db().recent_log(1000).value();
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.back().message, "line 2");
  EXPECT_TRUE(db().recent_log(0).value().empty());
}

TEST_F(DbStateTest, LoggingOnAReadOnlyConnectionFailsSilently) {
  db().log("info", "before");
  // Every write of the connection now fails as if the file were read-only.
  ASSERT_TRUE(db().connection().execute_batch("PRAGMA query_only = ON"));
  // log gives its caller no error, so the missing line below is the sole sign that the write
  // failed.
  db().log("error", "not written");
  const auto lines = db().recent_log(10).value();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "before");
}

TEST_F(DbStateTest, TheLogTrimRunsEvenWhenTheInsertFails) {
  // Inserts the rows directly, because going through log would trim them on the way and the table
  // would never exceed 500.
  for (int i = 0; i < 503; ++i) {
    ASSERT_TRUE(execute(db().connection(), "INSERT INTO sync_log(at, level, message) VALUES ('t', 'info', ?1)",
                        std::to_string(i)));
  }
  ASSERT_TRUE(db().connection().execute_batch(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON sync_log BEGIN SELECT RAISE(ABORT, 'no'); END"));
  // The trigger makes this insert fail, so the drop from 503 to 500 rows can come from nothing but
  // the trim that follows. The trigger is temporary and belongs to this connection, so it never
  // becomes part of the file.
  db().log("info", "refused");
  EXPECT_EQ(count("sync_log"), 500);
}

TEST_F(DbStateTest, MetaValues) {
  EXPECT_EQ(db().meta_get("page_token").value(), std::nullopt);
  ASSERT_TRUE(db().meta_set("page_token", "10"));
  ASSERT_TRUE(db().meta_set("page_token", "11"));
  EXPECT_EQ(db().meta_get("page_token").value(), "11");
  // Setting a key again overwrites its row and does not add a second one.
  EXPECT_EQ(count("meta"), 1);
  // An empty value is a value: it reads back as an empty string, whereas a key that was never set
  // gives nullopt.
  ASSERT_TRUE(db().meta_set("notes_dir", ""));
  EXPECT_EQ(db().meta_get("notes_dir").value(), "");
  ASSERT_TRUE(db().meta_delete("page_token"));
  // Deleting a key that is already gone counts as success.
  ASSERT_TRUE(db().meta_delete("page_token"));
  EXPECT_EQ(db().meta_get("page_token").value(), std::nullopt);
}

TEST_F(DbStateTest, ResetKeepsExactlyTheCacheConflictsLogAndAccount) {
  // Puts at least one row into each table, since a table that was empty from the start could not
  // show whether reset cleared it.
  ASSERT_TRUE(db().upsert_entry(db_entry("u", "a.txt", "r")));
  RemoteItem item;
  item.id = "r";
  item.name = "a.txt";
  item.mime = "text/plain";
  ASSERT_TRUE(db().upsert_remote_item(item));
  ASSERT_TRUE(db().enqueue_op("update", "a.txt", "r", "u"));
  ASSERT_TRUE(db().put_tombstone("gone", "g.txt", "local-delete"));
  ASSERT_TRUE(db().record_local_move("a.txt", "b.txt"));
  const std::vector<std::pair<std::string, LocalCacheEntry>> files{{"a.txt", {1, 2, "s", "m"}}};
  ASSERT_TRUE(db().replace_local_cache(files));
  ASSERT_TRUE(db().add_conflict("edit_edit", "a.txt", std::nullopt, "d", std::nullopt));
  db().log("info", "kept");
  for (std::string_view key : {meta_key::root_folder_id, meta_key::page_token, meta_key::last_sync_at,
                               meta_key::account_email, meta_key::notes_dir}) {
    ASSERT_TRUE(db().meta_set(key, "value of " + std::string(key)));
  }

  ASSERT_TRUE(db().reset());

  for (std::string_view table : {"entries", "remote_items", "pending_ops", "tombstones", "local_moves"}) {
    EXPECT_EQ(count(table), 0) << table;
  }
  for (std::string_view table : {"local_cache", "conflicts", "sync_log"}) EXPECT_EQ(count(table), 1) << table;
  // Five keys were written; the root folder id, the page token and the time of the last sync are
  // cleared, which leaves two.
  EXPECT_EQ(count("meta"), 2);
  EXPECT_EQ(db().meta_get(meta_key::account_email).value(), "value of account_email");
  EXPECT_EQ(db().meta_get(meta_key::notes_dir).value(), "value of notes_dir");
}

TEST_F(DbStateTest, AFailedResetClearsNothing) {
  ASSERT_TRUE(db().upsert_entry(db_entry("u", "a.txt", "r")));
  ASSERT_TRUE(db().meta_set(meta_key::root_folder_id, "root"));
  ASSERT_TRUE(db().meta_set(meta_key::page_token, "5"));
  // Makes the reset fail when it tries to delete the page token. Whatever it deleted before that
  // point has to come back, so the reset must work as one transaction.
  ASSERT_TRUE(db().connection().execute_batch(
      "CREATE TEMP TRIGGER refuse BEFORE DELETE ON meta WHEN OLD.key = 'page_token' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
  auto reset = db().reset();
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().to_string(), "refused by test");
  EXPECT_EQ(count("entries"), 1);
  EXPECT_EQ(db().meta_get(meta_key::root_folder_id).value(), "root");
  // The failed reset must also end its transaction, or the next one on this connection could not
  // begin.
  EXPECT_FALSE(db().connection().in_transaction());
}

// Both calls return an error inside the caller's transaction instead of joining it, so a caller
// has to commit or drop its own transaction first.
TEST_F(DbStateTest, ResetInsideAnOpenTransactionIsRefused) {
  auto transaction = db().transaction();
  ASSERT_TRUE(transaction);
  EXPECT_FALSE(db().reset());
  EXPECT_FALSE(db().take_local_moves());
}

}  // namespace
}  // namespace qmrx::sync
