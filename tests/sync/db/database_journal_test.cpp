// Local cache, move journal and pending operations.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "support/temp_db.h"
#include "sync/db/database.h"
#include "sync/db/database_move_journal.h"
#include "sync/db/db_rows.h"
#include "util/log.h"

namespace qmrx::sync {
namespace {

using testing::db_entry;
using testing::DbTestClock;
using testing::TempDbFolder;

class DbJournalTest : public testing::OpenDatabaseTest {
 protected:
  // Counts with plain SQL and no filter, so it includes rows of every notes folder and rows
  // without one.
  std::int64_t journal_rows() {
    auto count = query_one<std::int64_t>(db().connection(), "SELECT count(*) FROM local_moves",
                                         [](const SqliteStatement& row) { return row.integer(0); });
    // count(*) returns a row even for an empty table, so the inner optional is filled whenever the
    // query succeeds.
    return count.value().value();
  }

  // Makes every statement that touches `table` with the given path fail, through a
  // trigger that lives only on this connection.
  void refuse(std::string_view table, std::string_view event, std::string_view when) {
    // The condition is inserted as raw SQL, so "1" refuses every row. ABORT undoes only the
    // statement that failed and leaves an open transaction open, so rolling back the earlier work
    // is up to the code under test. The trigger is named after the event, which allows one per
    // event on a connection.
    const std::string sql = "CREATE TEMP TRIGGER refuse_" + std::string(event) + " BEFORE " + std::string(event) +
                            " ON " + std::string(table) + " WHEN " + std::string(when) +
                            " BEGIN SELECT RAISE(ABORT, 'refused by test'); END";
    ASSERT_TRUE(db().connection().execute_batch(sql));
  }

};

// Derives all four values from two arguments so that mixed-up fields or rows show: cached(2, "b")
// is {2, 2000, "b-sha", "b-md5"}.
LocalCacheEntry cached(std::int64_t size, std::string digest) {
  return {size, size * 1000, digest + "-sha", digest + "-md5"};
}

TEST_F(DbJournalTest, LocalCacheIsReplacedWhole) {
  using Files = std::vector<std::pair<std::string, LocalCacheEntry>>;
  ASSERT_TRUE(db().replace_local_cache(Files{{"a.txt", cached(1, "a")}, {"B/b.txt", cached(2, "b")}}));
  EXPECT_EQ(db().local_cache().value(), (LocalCache{{"a.txt", cached(1, "a")}, {"B/b.txt", cached(2, "b")}}));

  // A path given twice keeps its last pair; letter case tells paths apart.
  ASSERT_TRUE(db().replace_local_cache(
      Files{{"c.txt", cached(3, "c")}, {"c.txt", cached(4, "d")}, {"C.txt", cached(5, "e")}}));
  EXPECT_EQ(db().local_cache().value(), (LocalCache{{"c.txt", cached(4, "d")}, {"C.txt", cached(5, "e")}}));

  // An empty list is a valid new content and clears the table; it doesn't mean "leave as it is".
  ASSERT_TRUE(db().replace_local_cache(Files{}));
  EXPECT_TRUE(db().local_cache().value().empty());
}

TEST_F(DbJournalTest, AFailedCacheRewriteRollsBackToTheOldCache) {
  using Files = std::vector<std::pair<std::string, LocalCacheEntry>>;
  ASSERT_TRUE(db().replace_local_cache(Files{{"old.txt", cached(1, "o")}}));
  refuse("local_cache", "INSERT", "NEW.path = 'boom'");
  {
    // The test owns this transaction and never commits it, so the end of the block undoes both the
    // removal of the old rows and any new row written before the refusal.
    auto transaction = db().transaction();
    ASSERT_TRUE(transaction);
    auto replaced = db().replace_local_cache(Files{{"new.txt", cached(2, "n")}, {"boom", cached(3, "b")}});
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().to_string(), "refused by test");
  }
  EXPECT_EQ(db().local_cache().value(), (LocalCache{{"old.txt", cached(1, "o")}}));
}

TEST_F(DbJournalTest, AnEmptyJournalTakesNothing) {
  ASSERT_TRUE(db().upsert_entry(db_entry("u", "a.txt", "r")));
  EXPECT_EQ(db().take_local_moves().value(), 0);
  EXPECT_EQ(db().entry_by_uid("u").value()->local_path, "a.txt");
}

TEST_F(DbJournalTest, ReplayFollowsMovesInOrder) {
  // The entry at index i of before is stored with uid "u" plus i and must end at index i of after,
  // so each case also checks which entry went where.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  // In the second case "x.txt" first becomes "F/x.txt"; the move of "f" then matches "F" despite
  // the letter case and carries both rows to "G". Replayed the other way round, the note would end
  // at "F/x.txt".
  const Case cases[] = {
      {"folder renamed twice", {{"a", "b"}, {"b", "c"}}, {"a", "a/n.txt"}, {"c", "c/n.txt"}},
      {"note moved into a folder that then moves",
       {{"x.txt", "F/x.txt"}, {"f", "G"}},
       {"x.txt", "F"},
       {"G/x.txt", "G"}},
      {"refused paths are skipped", {{"../x", "y"}, {"a.txt", "C:\\b.txt"}, {"a.txt", "b.txt"}}, {"a.txt"}, {"b.txt"}},
      {"separators are normalised", {{"Dir\\a.txt", "Dir//b.txt"}}, {"Dir/a.txt"}, {"Dir/b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      ASSERT_TRUE(db().upsert_entry(db_entry("u" + std::to_string(i), c.before[i], "r" + std::to_string(i))));
    }
    for (const auto& [from, to] : c.moves) ASSERT_TRUE(db().record_local_move(from, to));
    // The count covers every journal row taken, including those skipped for a refused path: the
    // third case has three moves, applies one and still returns 3.
    EXPECT_EQ(db().take_local_moves().value(), static_cast<std::int64_t>(c.moves.size()));
    EXPECT_EQ(journal_rows(), 0);
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(db().entry_by_uid("u" + std::to_string(i)).value()->local_path, c.after[i]);
      // The next case uses the same uids and remote ids again, so this one's rows have to go.
      ASSERT_TRUE(db().delete_entry("u" + std::to_string(i)));
    }
  }
}

TEST_F(DbJournalTest, APathIsFollowedThroughTheMovesNotYetReplayed) {
  // The third argument names the notes folder the move was made in. The next row has none and so
  // counts for every folder.
  ASSERT_TRUE(db().record_local_move("x.txt", "F/x.txt", "/notes"));
  ASSERT_TRUE(db().record_local_move("f", "G"));
  ASSERT_TRUE(db().record_local_move("y.txt", "z.txt", "/elsewhere"));
  // Both moves apply in turn: "x.txt" becomes "F/x.txt", which the move of "f" turns into
  // "G/x.txt".
  EXPECT_EQ(db().path_after_local_moves("x.txt", "/notes").value(), "G/x.txt");
  EXPECT_EQ(db().path_after_local_moves("f/n.txt", "/notes").value(), "G/n.txt");
  // The only move of "y.txt" belongs to another notes folder. The empty result means that no move
  // concerns the path; the path itself is not handed back.
  EXPECT_EQ(db().path_after_local_moves("y.txt", "/notes").value(), std::nullopt);
  EXPECT_EQ(db().path_after_local_moves("other.txt", "/notes").value(), std::nullopt);
  // Following a path only reads the journal; the rows must still be there for the replay.
  EXPECT_EQ(journal_rows(), 3);
}

// The engine moved folder "f" to "f (2)" after the window made these moves: rows that name
// what is now below "f (2)" follow it, whichever side of the move they name; others stay.
TEST_F(DbJournalTest, MovesNotYetReplayedFollowAFolderTheEngineMovedSince) {
  ASSERT_TRUE(db().record_local_move("f/n.txt", "f/N.txt", "/notes"));
  ASSERT_TRUE(db().record_local_move("x.txt", "f/x.txt", "/notes"));
  // This row has no notes folder, so the rebase for "/notes" changes it as well. Only its source
  // lies below "f"; the target "y.txt" stays.
  ASSERT_TRUE(db().record_local_move("f/y.txt", "y.txt"));
  // "fa" begins with "f" but is a different folder, so the comparison has to include the slash.
  ASSERT_TRUE(db().record_local_move("fa/z.txt", "fa/Z.txt", "/notes"));
  ASSERT_TRUE(db().record_local_move("f/w.txt", "f/W.txt", "/elsewhere"));
  ASSERT_TRUE(db().rebase_local_moves("f", "f (2)", "/notes"));
  // Here both sides lay below "f". Had only one been rewritten, the path would not be found or
  // would lead back into the old folder.
  EXPECT_EQ(db().path_after_local_moves("f (2)/n.txt", "/notes").value(), "f (2)/N.txt");
  EXPECT_EQ(db().path_after_local_moves("x.txt", "/notes").value(), "f (2)/x.txt");
  EXPECT_EQ(db().path_after_local_moves("f (2)/y.txt", "/notes").value(), "y.txt");
  EXPECT_EQ(db().path_after_local_moves("fa/z.txt", "/notes").value(), "fa/Z.txt");
  EXPECT_EQ(db().path_after_local_moves("f/w.txt", "/elsewhere").value(), "f/W.txt");
  // The rebase rewrites rows in place; it neither adds nor removes any.
  EXPECT_EQ(journal_rows(), 5);
}

// Moves made in another notes folder (chosen while a pass for this one runs) are neither
// replayed nor removed; rows written without a folder are replayed by every pass.
TEST_F(DbJournalTest, APassTakesOnlyTheMovesOfItsOwnNotesFolder) {
  ASSERT_TRUE(db().upsert_entry(db_entry("u", "a.txt", "r")));
  ASSERT_TRUE(db().record_local_move("a.txt", "b.txt", "/notes/new"));
  ASSERT_TRUE(db().record_local_move("a.txt", "c.txt", "/notes/old"));
  ASSERT_TRUE(db().record_local_move("c.txt", "d.txt"));
  // Takes the row of "/notes/old" and the one without a folder, in the order written: "a.txt" to
  // "c.txt", then to "d.txt". The older row of "/notes/new" is passed over.
  EXPECT_EQ(db().take_local_moves("/notes/old").value(), 2);
  EXPECT_EQ(db().entry_by_uid("u").value()->local_path, "d.txt");
  EXPECT_EQ(journal_rows(), 1);
  // A row that matches no entry is still taken and counted, so it can't stay in the journal for
  // good.
  EXPECT_EQ(db().take_local_moves("/notes/new").value(), 1);
  EXPECT_EQ(db().entry_by_uid("u").value()->local_path, "d.txt") << "no entry at a.txt any more";
  EXPECT_EQ(journal_rows(), 0);
}

// A file whose journal has no folder column (made before it existed) gains it on opening,
// and its rows count as made in any folder.
TEST(DbJournalUpgrade, AJournalWithoutTheFolderColumnGainsIt) {
  // Declared outside the inner block, so the database file outlives the first connection and can
  // be opened again.
  TempDbFolder folder;
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db);
    // Recreates the older table by dropping the column from a current one; the row is then
    // inserted by SQL that doesn't name that column.
    ASSERT_TRUE(db->connection().execute_batch("ALTER TABLE local_moves DROP COLUMN notes_dir"));
    ASSERT_TRUE(db->connection().execute_batch(
        "INSERT INTO local_moves(from_path, to_path, at) VALUES ('a.txt', 'b.txt', '2026-01-01T00:00:00Z')"));
    ASSERT_TRUE(db->upsert_entry(db_entry("u", "a.txt", "r")));
  }
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db) << db.error().to_string();
  // Asks for one particular folder, yet the old row is taken, because it has no folder recorded.
  EXPECT_EQ(db->take_local_moves("/notes").value(), 1);
  EXPECT_EQ(db->entry_by_uid("u").value()->local_path, "b.txt");
  // Opening has to check whether the column is there: SQLite refuses to add a column that already
  // exists, so adding it blindly would fail on this second opening.
  auto again = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(again) << "the column is added once";
}

// Pending rows of a file made before the digest column keep working, without a digest.
TEST(DbJournalUpgrade, PendingOperationsWithoutTheDigestColumnGainIt) {
  TempDbFolder folder;
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute_batch("ALTER TABLE pending_ops DROP COLUMN sha256"));
    ASSERT_TRUE(db->connection().execute_batch(
        "INSERT INTO pending_ops(op_id, kind, path, created_at) VALUES ('op', 'create_file', 'a.txt', "
        "'2026-01-01T00:00:00Z')"));
  }
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db) << db.error().to_string();
  const auto ops = db->pending_ops().value();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].sha256, std::nullopt);
  PendingOp with_digest = ops[0];
  with_digest.sha256 = "digest";
  // The operation id is unchanged, so this replaces the old row and shows that the added column
  // can be written as well as read.
  ASSERT_TRUE(db->put_pending_op(with_digest));
  EXPECT_EQ(db->pending_ops().value().at(0).sha256, "digest");
}

// Entries of a file made before the synced-tag column read with it unknown, and keep it.
TEST(DbJournalUpgrade, EntriesWithoutTheSyncedTagColumnGainIt) {
  TempDbFolder folder;
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute_batch("ALTER TABLE entries DROP COLUMN base_tag_md5"));
    ASSERT_TRUE(db->connection().execute_batch(
        "INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, last_synced_at) "
        "VALUES ('u', 'file', 'a.txt', 'r', 'root', 'a.txt', '2026-01-01T00:00:00Z')"));
  }
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db) << db.error().to_string();
  Entry entry = db->entry_by_uid("u").value().value();
  // Unset means that nothing is known about the tag. It must not read as "", which is a value of
  // its own and survives storing.
  EXPECT_EQ(entry.base_tag_md5, std::nullopt);
  entry.base_tag_md5 = "tag";
  ASSERT_TRUE(db->upsert_entry(entry));
  EXPECT_EQ(db->entry_by_uid("u").value()->base_tag_md5, "tag");
}

TEST_F(DbJournalTest, JournalRowsCarryTheirTime) {
  // The journal takes its time from the fixture's clock, so the stored text can be compared
  // exactly.
  clock_.set("2026-05-06T07:08:09Z");
  ASSERT_TRUE(db().record_local_move("a", "b"));
  auto at = query_one<std::string>(db().connection(), "SELECT at FROM local_moves",
                                   [](const SqliteStatement& row) { return row.text(0); });
  EXPECT_EQ(at.value(), "2026-05-06T07:08:09Z");
}

TEST_F(DbJournalTest, AFailedReplayLeavesJournalAndEntriesAlone) {
  ASSERT_TRUE(db().upsert_entry(db_entry("u1", "a/one.txt", "r1")));
  ASSERT_TRUE(db().upsert_entry(db_entry("u2", "a/two.txt", "r2")));
  ASSERT_TRUE(db().record_local_move("a", "b"));
  // Refuses only the second entry's new path. A replay that kept partial work could leave "u1" at
  // "b/one.txt" while "u2" stays below "a".
  refuse("entries", "UPDATE", "NEW.local_path = 'b/two.txt'");
  auto taken = db().take_local_moves();
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().to_string(), "refused by test");
  // The replay has to close its own transaction when it fails; SQLite can't begin another one
  // while it is open.
  EXPECT_FALSE(db().connection().in_transaction());
  EXPECT_EQ(journal_rows(), 1);
  EXPECT_EQ(db().entry_by_uid("u1").value()->local_path, "a/one.txt");
  EXPECT_EQ(db().entry_by_uid("u2").value()->local_path, "a/two.txt");
}

TEST_F(DbJournalTest, PendingOperationsKeepTheOrderTheyWereStoredIn) {
  // Deliberately not in alphabetical order, so a list sorted by id would come out differently.
  const char* ids[] = {"op-c", "op-a", "op-b"};
  for (const char* id : ids) {
    ASSERT_TRUE(db().put_pending_op({id, "move", "p.txt", std::nullopt, "uid", 0, std::nullopt, std::nullopt}));
    // Gives every operation a time of its own, so the order of storing and the order of times
    // agree. The step after the last one also makes the replacement below the newest.
    clock_.advance(std::chrono::seconds(1));
  }
  auto ids_of = [&] {
    std::vector<std::string> out;
    const auto ops = db().pending_ops().value();
    for (const PendingOp& op : ops) out.push_back(op.op_id);
    return out;
  };
  EXPECT_EQ(ids_of(), (std::vector<std::string>{"op-c", "op-a", "op-b"}));
  // Storing an operation again replaces the row and moves it to the end.
  const PendingOp replaced{"op-c", "trash", "q.txt", "drive-1", std::nullopt, 3, "gone", "digest"};
  ASSERT_TRUE(db().put_pending_op(replaced));
  EXPECT_EQ(ids_of(), (std::vector<std::string>{"op-a", "op-b", "op-c"}));
  // Compares the whole row: none of the old values of "op-c", such as its uid, may survive the
  // replacement.
  EXPECT_EQ(db().pending_ops().value().back(), replaced);
}

TEST_F(DbJournalTest, FailuresAreCountedAndOperationsDeleted) {
  auto id = db().enqueue_op(pending_op_kind_text(PendingOpKind::Update), "n.txt", "drive-9", std::nullopt);
  ASSERT_TRUE(id);
  ASSERT_TRUE(db().record_op_failure(*id, "first"));
  ASSERT_TRUE(db().record_op_failure(*id, "second"));
  // An id that no row has is no error, and as the check below shows, it creates no row.
  ASSERT_TRUE(db().record_op_failure("unknown", "ignored"));
  const auto ops = db().pending_ops().value();
  ASSERT_EQ(ops.size(), 1u);
  // Two failures give a count of 2, and only the text of the latest one is kept.
  EXPECT_EQ(ops[0], (PendingOp{*id, "update", "n.txt", "drive-9", std::nullopt, 2, "second", std::nullopt}));
  EXPECT_TRUE(db().delete_pending_op(*id));
  EXPECT_TRUE(db().delete_pending_op(*id));
  EXPECT_TRUE(db().pending_ops().value().empty());
}

TEST_F(DbJournalTest, EnqueuedOperationsGetFreshVersion4Ids) {
  auto first = db().enqueue_op("create_file", "a.txt", std::nullopt, "u1");
  auto second = db().enqueue_op("create_folder", "b", std::nullopt, std::nullopt);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const std::string& id : {*first, *second}) {
    // 32 hexadecimal digits and 4 hyphens make 36 characters. The groups have 8, 4, 4, 4 and 12
    // digits, which puts the hyphens at 8, 13, 18 and 23.
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], '-') << id;
    // The first digit of the third group gives the UUID version; 4 stands for random ids.
    EXPECT_EQ(id[14], '4') << id;
    // Digits and small letters only: ids are compared as text, where a capital would make a
    // different id.
    EXPECT_TRUE(std::ranges::all_of(id, [](char c) { return c == '-' || (std::isxdigit(c) && !std::isupper(c)); }));
  }
  const auto ops = db().pending_ops().value();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].attempts, 0);
  EXPECT_EQ(ops[0].last_error, std::nullopt);
}

TEST_F(DbJournalTest, AFailedEnqueueCarriesTheWholeErrorText) {
  refuse("pending_ops", "INSERT", "1");
  auto id = db().enqueue_op("move", "a.txt", "r", "u");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message(), "refused by test");
}

// Collects what the database logger writes while it lives.
class DatabaseLogCapture {
 public:
  // The logger is shared, so its level is saved here and put back in the destructor. spdlog
  // doesn't lock the sink list, so no other thread may use this logger while a capture is set up
  // or torn down.
  DatabaseLogCapture() : logger_(log::get(log::target::database)), level_(logger_->level()) {
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    // Prints just the level and the message, without time or thread, so a test can compare whole
    // lines.
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::warn);
  }
  ~DatabaseLogCapture() {
    // Removes the last sink, which is the one added above only as long as nobody has added another
    // since; captures that overlap must therefore end in reverse order.
    logger_->sinks().pop_back();
    logger_->set_level(level_);
  }
  std::vector<std::string> lines() { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum level_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

TEST_F(DbJournalTest, TheMoveJournalRecordsAndOnlyWarnsOnFailure) {
  // The journal opens a connection of its own to the same file. The row counted below through the
  // fixture's connection is therefore one that has been committed.
  auto journal = DatabaseMoveJournal::open(folder_.db_path());
  ASSERT_TRUE(journal) << journal.error().to_string();
  notes::MoveJournal& as_interface = **journal;
  as_interface.record_move("a.txt", "Folder/a.txt");
  EXPECT_EQ(journal_rows(), 1);

  // Removes the table behind the journal's back to make its next write fail. record_move returns
  // nothing, so the log line is the only trace of the failure.
  ASSERT_TRUE(db().connection().execute_batch("DROP TABLE local_moves"));
  DatabaseLogCapture capture;
  // The braces check that the path reaches the logger as an argument. As part of the format
  // string, "{}" would be taken for a placeholder.
  as_interface.record_move("b {}.txt", "c.txt");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "warning failed to journal move b {}.txt -> c.txt: no such table: local_moves\n");
}

TEST(DbMoveJournalOpen, AnUnopenableDatabaseIsReported) {
  TempDbFolder folder;
  // A directory in the place of the file makes opening fail.
  std::filesystem::create_directory(folder.db_path());
  auto journal = DatabaseMoveJournal::open(folder.db_path());
  ASSERT_FALSE(journal);
  EXPECT_TRUE(journal.error().to_string().starts_with("opening ")) << journal.error().to_string();
}

// Another connection journals a move after the replay has read the journal but before
// its first write: the replay's snapshot is stale, so it must start again from the top
// rather than fail or delete the unread row.
TEST_F(DbJournalTest, AMoveJournalledDuringTheReplayIsReplayedToo) {
  ASSERT_TRUE(db().upsert_entry(db_entry("u", "a/n.txt", "r")));
  ASSERT_TRUE(db().record_local_move("a", "b"));
  auto other = SyncDatabase::open(folder_.db_path());
  ASSERT_TRUE(other);

  // Runs every virtual-machine step of the replaying connection; once its journal read
  // is under way, the other connection commits a further move.
  static SyncDatabase* writer = nullptr;
  static bool injected = false;
  // The handler is a plain C function pointer, so its lambda can't capture anything and reaches
  // these through static variables. They outlive the test, so they are set anew on each run.
  writer = &*other;
  injected = false;
  sqlite3* handle = db().connection().handle();
  // The interval of 1 asks for a call at every step, so the short time in which the journal is
  // being read can't be missed. Any result other than 0 would interrupt the running statement.
  sqlite3_progress_handler(
      handle, 1,
      [](void* raw) -> int {
        auto* connection = static_cast<sqlite3*>(raw);
        if (injected) return 0;
        for (sqlite3_stmt* stmt = sqlite3_next_stmt(connection, nullptr); stmt != nullptr;
             stmt = sqlite3_next_stmt(connection, stmt)) {
          // A busy statement has been stepped but has not finished or been reset. The text must
          // equal the replay's query exactly: if that query is reworded, nothing is injected and
          // the check of injected below fails.
          if (sqlite3_stmt_busy(stmt) &&
              std::string_view(sqlite3_sql(stmt)) == "SELECT seq, from_path, to_path, notes_dir FROM local_moves ORDER BY seq") {
            // Set before the write so that the further move is journalled only once, though the
            // handler keeps being called and the replay may start over.
            injected = true;
            EXPECT_TRUE(writer->record_local_move("b", "c"));
            break;
          }
        }
        return 0;
      },
      handle);
  auto taken = db().take_local_moves();
  // Removes the handler before the connection is used for the checks below.
  sqlite3_progress_handler(handle, 0, nullptr, nullptr);

  ASSERT_TRUE(injected);
  ASSERT_TRUE(taken) << taken.error().to_string();
  // Counts both moves once each. A move read in the abandoned first attempt must not be added
  // again, which would give 3.
  EXPECT_EQ(*taken, 2);
  EXPECT_EQ(journal_rows(), 0);
  EXPECT_EQ(db().entry_by_uid("u").value()->local_path, "c/n.txt");
}

// The UI thread journals moves through its connection while the worker replays the
// journal through another: every move is applied exactly once, none is lost.
TEST(DbJournalConcurrency, JournalWrittenWhileReplayedLosesAndRepeatsNothing) {
  TempDbFolder folder;
  auto replayer = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(replayer);
  // Both entries start at "p0", so each move in the chain applies only if the one before it has
  // been applied.
  ASSERT_TRUE(replayer->upsert_entry(db_entry("chain", "p0/n.txt", "r-chain")));
  ASSERT_TRUE(replayer->upsert_entry(db_entry("folder", "p0", "r-folder", EntryKind::Folder)));
  auto journal = DatabaseMoveJournal::open(folder.db_path());
  ASSERT_TRUE(journal);

  constexpr int kMoves = 400;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kMoves; ++i) {
      (*journal)->record_move("p" + std::to_string(i), "p" + std::to_string(i + 1));
    }
    done = true;
  });

  std::int64_t taken = 0;
  std::string failure;
  for (bool last = false; !last;) {
    // The flag is read before the replay, not after. Once it is true, every move has been
    // journalled, so the replay that follows takes all that is left. Read afterwards, it could
    // hide moves written between the end of the replay and the setting of the flag.
    last = done.load();
    auto replay = replayer->take_local_moves();
    // Remembers the error and leaves the loop instead of asserting here: returning from the test
    // before join() would destroy a running thread and end the whole program.
    if (!replay) {
      failure = replay.error().to_string();
      break;
    }
    taken += *replay;
  }
  writer.join();
  ASSERT_EQ(failure, "");
  // The sum over all replays must match the number of moves written, however they were spread over
  // the rounds.
  EXPECT_EQ(taken, kMoves);
  // Each move renames the folder one step on; a lost move would leave it behind and a
  // repeated one would find nothing to move, so only exactly-once ends here.
  EXPECT_EQ(replayer->entry_by_uid("chain").value()->local_path, "p" + std::to_string(kMoves) + "/n.txt");
  EXPECT_EQ(replayer->entry_by_uid("folder").value()->local_path, "p" + std::to_string(kMoves));
}

}  // namespace
}  // namespace qmrx::sync
