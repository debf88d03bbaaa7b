#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "support/temp_db.h"
#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {
namespace {

using testing::DbTestClock;
using testing::TempDbFolder;

// Reads the first column of the query's row as an integer. A failed query also records a test
// failure here, while a query without a row gives just -999, so the caller's comparison has to
// catch that case.
std::int64_t scalar(SyncDatabase& db, std::string_view sql) {
  auto value = query_one<std::int64_t>(db.connection(), sql, [](const SqliteStatement& row) { return row.integer(0); });
  EXPECT_TRUE(value.has_value()) << value.error().to_string();
  return value && *value ? **value : -999;
}

// The text counterpart of scalar: both a failed query and a missing row read as an empty string,
// and only the failed query is reported here.
std::string scalar_text(SyncDatabase& db, std::string_view sql) {
  auto value = query_one<std::string>(db.connection(), sql, [](const SqliteStatement& row) { return row.text(0); });
  EXPECT_TRUE(value.has_value()) << value.error().to_string();
  return value && *value ? **value : "";
}

// Lists schema objects as "type name", sorted so that indexes come before tables and the result
// can be compared with a literal list. Names SQLite reserves for itself, such as automatic
// indexes, are filtered out.
std::vector<std::string> schema_names(SyncDatabase& db) {
  auto names = query_all<std::string>(
      db.connection(),
      "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
      [](const SqliteStatement& row) { return row.text(0); });
  EXPECT_TRUE(names.has_value());
  return names.value_or(std::vector<std::string>{});
}

// Binary mode keeps the bytes unchanged for exact comparison. A file that can't be opened reads as
// an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes `user_version` (and optionally one table) into a file with SQLite directly,
// as another version of the program would.
void prepare_file(const std::filesystem::path& path, std::string_view sql) {
  // SQLite creates the file if it is missing, and no migration runs here, so the file holds just
  // what the given SQL puts there.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  // sqlite3_exec needs a terminated C string, which a string_view does not promise, hence the
  // copy.
  ASSERT_EQ(sqlite3_exec(raw, std::string(sql).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // The raw connection is closed before the test goes on, so it holds no lock when SyncDatabase
  // opens the file.
  sqlite3_close(raw);
}

TEST(SyncDatabaseOpen, FreshFileInAMissingFolderGetsTheWholeSchema) {
  TempDbFolder folder;
  // Two folder levels are missing, so open has to create the whole chain and not just the last
  // folder.
  const auto path = folder.path() / "internal" / "deeper" / "sync.db";
  auto db = SyncDatabase::open(path);
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
  // WAL mode is stored in the file, but synchronous and foreign_keys belong to a connection. They
  // have to be read through the connection that open returned, as a second one would show its own
  // settings.
  EXPECT_EQ(scalar_text(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(*db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(schema_names(*db),
            (std::vector<std::string>{"index entries_local_path", "index remote_items_parent", "table conflicts",
                                      "table entries", "table local_cache", "table local_moves", "table meta",
                                      "table pending_ops", "table remote_items", "table sync_log",
                                      "table tombstones"}));
  // Column order and declarations as the other versions of the program expect them.
  EXPECT_EQ(scalar_text(*db, "SELECT group_concat(name || ':' || type || ':' || \"notnull\", ',') "
                             "FROM pragma_table_info('entries')"),
            "uid:TEXT:0,kind:TEXT:1,local_path:TEXT:1,remote_id:TEXT:1,base_parent_id:TEXT:1,base_name:TEXT:1,"
            "base_sha256:TEXT:0,base_md5:TEXT:0,base_size:INTEGER:0,remote_version:INTEGER:0,"
            "remote_modified:TEXT:0,last_synced_at:TEXT:1,base_tag_md5:TEXT:0,numbered_name:TEXT:0");
  // Pairs each column with its default value. Joining with NULL would give NULL and group_concat
  // would skip that column, so ifnull puts "-" where there is no default; "trashed:0" is the one
  // column with a default.
  EXPECT_EQ(scalar_text(*db, "SELECT group_concat(name || ':' || ifnull(dflt_value, '-'), ',') "
                             "FROM pragma_table_info('remote_items')"),
            "id:-,name:-,parent_id:-,is_folder:-,mime:-,md5:-,size:-,version:-,modified:-,trashed:0,"
            "app_uid:-,device:-,created:-,kept_twin:-");
}

// An older program's file has no creation times in its mirror of Drive: the column comes,
// and the changes feed's place goes, once, so the next pass lists Drive again and fills it.
TEST(SyncDatabaseOpen, AMirrorWithoutCreationTimesIsListedAgain) {
  TempDbFolder folder;
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->meta_set(meta_key::page_token, "42"));
    ASSERT_TRUE(db->meta_set(meta_key::root_folder_id, "root"));
    RemoteItem item;
    item.id = "A";
    item.name = "a.txt";
    item.parent_id = "root";
    ASSERT_TRUE(db->upsert_remote_item(item));
  }
  // The file was made with the current schema, and dropping the column leaves user_version at 1.
  // Opening it must therefore notice the missing column itself, as the version number gives no
  // hint.
  prepare_file(folder.db_path(), "ALTER TABLE remote_items DROP COLUMN created");
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db) << db.error().to_string();
    // The token "42" is gone while the root folder id and the mirrored row stay, so adding the
    // column clears one meta value and not the whole mirror.
    EXPECT_EQ(db->meta_get(meta_key::page_token).value(), std::nullopt);
    EXPECT_EQ(db->meta_get(meta_key::root_folder_id).value(), "root");
    const auto kept = db->remote_item("A").value();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "a.txt");
    EXPECT_EQ(kept->created, std::nullopt);
    // A second token is stored now that the column exists. If open cleared the token on each
    // start, the last open below would not find "43".
    ASSERT_TRUE(db->meta_set(meta_key::page_token, "43"));
  }
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db);
  EXPECT_EQ(db->meta_get(meta_key::page_token).value(), "43");
}

// An older program's mirror names no item kept in place of a trashed copy: the column
// comes, and the rows and the changes feed's place stay (a new listing would not bring
// trashed items back anyway).
TEST(SyncDatabaseOpen, AMirrorWithoutKeptTwinsKeepsItsRowsAndFeedPlace) {
  TempDbFolder folder;
  // Declared outside the blocks because the same item is compared after both reopenings, first
  // without and then with a kept twin.
  RemoteItem copy;
  copy.id = "B";
  copy.name = "a.txt";
  copy.parent_id = "root";
  copy.trashed = true;
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->meta_set(meta_key::page_token, "42"));
    ASSERT_TRUE(db->upsert_remote_item(copy));
  }
  prepare_file(folder.db_path(), "ALTER TABLE remote_items DROP COLUMN kept_twin");
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db) << db.error().to_string();
    // In contrast to the missing creation times above, the page token survives the adding of this
    // column.
    EXPECT_EQ(db->meta_get(meta_key::page_token).value(), "42");
    EXPECT_EQ(db->remote_item("B").value(), copy);
    // Writes a value to the column that was just added; reading it back through another connection
    // shows that it is stored in the file and not only held in memory.
    copy.kept_twin = "A";
    ASSERT_TRUE(db->upsert_remote_item(copy));
  }
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db);
  EXPECT_EQ(db->remote_item("B").value(), copy);
}

// An older program's entries have no numbered names: the column comes, the rows stay and
// read as named by someone else, and a numbered name is kept from then on.
TEST(SyncDatabaseOpen, EntriesWithoutNumberedNamesKeepTheirRows) {
  TempDbFolder folder;
  Entry entry;
  entry.uid = "u1";
  entry.local_path = "a (2).txt";
  entry.remote_id = "A";
  entry.base_parent_id = "root";
  entry.base_name = "a (2).txt";
  entry.last_synced_at = "2026-01-01T00:00:00Z";
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->upsert_entry(entry));
  }
  prepare_file(folder.db_path(), "ALTER TABLE entries DROP COLUMN numbered_name");
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db) << db.error().to_string();
    // Compares the whole entry. Its numbered_name is still unset, so a row from before the column
    // existed must read back with no value there.
    EXPECT_EQ(db->entry_by_uid("u1").value(), entry);
    entry.numbered_name = "a (2).txt";
    ASSERT_TRUE(db->upsert_entry(entry));
  }
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db);
  EXPECT_EQ(db->entry_by_uid("u1").value(), entry);
}

// A file already at version 1 must not go through the creation script again, which would fail on
// the existing tables. The stored meta value shows the rows are kept, and 11 is the count of two
// indexes and nine tables.
TEST(SyncDatabaseOpen, ReopeningAVersion1FileKeepsSchemaAndRows) {
  TempDbFolder folder;
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->meta_set("account_email", "a@example.com"));
  }
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
  EXPECT_EQ(schema_names(*db).size(), 11u);
  EXPECT_EQ(db->meta_get("account_email").value(), "a@example.com");
}

TEST(SyncDatabaseOpen, NewerSchemaIsRefusedAndTheFileLeftAlone) {
  TempDbFolder folder;
  prepare_file(folder.db_path(), "PRAGMA user_version = 2");
  // Taken after the raw connection has closed, so it holds the finished file. Turning on WAL mode
  // would alter the file header, so the comparison at the end also shows that a refused file was
  // not switched over.
  const std::string before = file_bytes(folder.db_path());
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().to_string(),
            "opening " + folder.db_path().string() +
                ": sync.db schema v2 is newer than this app (v1); please update Quillmarrowex");
  EXPECT_EQ(file_bytes(folder.db_path()), before);
}

// Version 0 starts the creation script, but a negative one does not. The open succeeds on a file
// without a single table, and the version is left at -3.
TEST(SyncDatabaseOpen, NegativeVersionIsUsedWithoutMigration) {
  TempDbFolder folder;
  prepare_file(folder.db_path(), "PRAGMA user_version = -3");
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), -3);
  EXPECT_TRUE(schema_names(*db).empty());
}

TEST(SyncDatabaseOpen, FailedMigrationRollsBackToVersion0) {
  TempDbFolder folder;
  // The file still has version 0, so the migration starts and then fails on the table that is
  // already there.
  prepare_file(folder.db_path(), "CREATE TABLE local_cache (x)");
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().to_string(), "opening " + folder.db_path().string() +
                                        ": migration to v1: table local_cache already exists");
  // None of the script's tables is left behind and the version stays 0.
  sqlite3* raw = nullptr;
  // Looks at the file with plain SQLite, because another SyncDatabase::open would run into the
  // same migration failure.
  ASSERT_EQ(sqlite3_open(folder.db_path().c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "SELECT (SELECT count(*) FROM sqlite_master), (SELECT user_version FROM pragma_user_version)",
                     -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The one object left is the local_cache table made by the test itself. A larger count would
  // mean that tables created before the failing statement were not rolled back.
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 0);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

TEST(SyncDatabaseOpen, AFileThatIsNoDatabaseIsRefusedAndKept) {
  TempDbFolder folder;
  // The text is longer than SQLite's 100-byte file header, so SQLite finds a full header that does
  // not match. An empty file would be no use here, since SQLite takes one for a new database.
  const std::string text = "These are my notes, not a database. " + std::string(4096, 'x');
  std::ofstream(folder.db_path(), std::ios::binary) << text;
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().to_string(), "opening " + folder.db_path().string() + ": file is not a database");
  EXPECT_EQ(file_bytes(folder.db_path()), text);
  // The refused file must not gain a write-ahead log beside it either.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "sync.db-wal"));
}

TEST(SyncDatabaseOpen, AFolderInPlaceOfTheFileIsRefused) {
  TempDbFolder folder;
  std::filesystem::create_directory(folder.db_path());
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_FALSE(db);
  // Just the prefix with the path is compared; the reason after it is not fixed by this test.
  EXPECT_TRUE(db.error().to_string().starts_with("opening " + folder.db_path().string() + ": "))
      << db.error().to_string();
}

TEST(SyncDatabaseOpen, AParentThatIsAFileIsRefusedWithContext) {
  TempDbFolder folder;
  // A regular file takes the place of the parent folder, so the folder can neither be created nor
  // entered.
  std::ofstream(folder.path() / "internal") << "x";
  auto db = SyncDatabase::open(folder.path() / "internal" / "sync.db");
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().to_string().starts_with("opening ")) << db.error().to_string();
}

// Several threads open the same missing file at once and compete to create the schema. Those that
// lose the race must wait or find the finished schema, and not fail with a lock error or an
// existing table.
TEST(SyncDatabaseOpen, ConnectionsOpeningAFreshFileTogetherAllSucceed) {
  TempDbFolder folder;
  constexpr int kConnections = 4;
  // Sized before the threads start, so the vector never reallocates, and each thread writes its
  // own slot without needing a lock.
  std::vector<std::string> errors(kConnections);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConnections; ++i) {
    // The index is captured by value because the loop goes on changing i while the thread runs.
    threads.emplace_back([&, i] {
      auto db = SyncDatabase::open(folder.db_path());
      if (!db) errors[i] = db.error().to_string();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& error : errors) EXPECT_EQ(error, "");
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db);
  EXPECT_EQ(schema_names(*db).size(), 11u);
}

TEST(SyncDatabaseTime, TimestampsCutOffTheFractionOfASecond) {
  DbTestClock clock("2026-03-01T08:05:09Z");
  // With .999 of a second, rounding would give 08:05:10; the expected 08:05:09 shows that the
  // fraction is cut off.
  clock.set(*parse_rfc3339("2026-03-01T08:05:09.999Z"));
  EXPECT_EQ(now_rfc3339(clock), "2026-03-01T08:05:09Z");
  clock.set(*parse_rfc3339("2026-03-01T08:05:09.001Z"));
  EXPECT_EQ(now_rfc3339(clock), "2026-03-01T08:05:09Z");
  const std::string now = now_rfc3339();
  // The fixed form has 20 characters: ten for the date, the T, eight for the time and the Z. The
  // actual time is unknown, so just the shape is checked.
  ASSERT_EQ(now.size(), 20u);
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}

TEST(SyncDatabaseTransaction, AFailedStatementLeavesTheDatabaseAsBefore) {
  TempDbFolder folder;
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->meta_set("page_token", "1"));
  {
    // The failed insert undoes just its own statement. Token "2" and entry u1 would stay if the
    // dropped transaction did not roll them back at the end of this block.
    auto transaction = db->transaction();
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(db->meta_set("page_token", "2"));
    ASSERT_TRUE(db->upsert_entry(testing::db_entry("u1", "a.txt", "r1")));
    // The same remote id under another uid breaks the UNIQUE constraint.
    ASSERT_FALSE(db->upsert_entry(testing::db_entry("u2", "b.txt", "r1")));
  }  // dropped without commit
  EXPECT_FALSE(db->connection().in_transaction());
  EXPECT_EQ(db->meta_get("page_token").value(), "1");
  EXPECT_TRUE(db->all_entries().value().empty());

  // A second transaction on the same connection shows that the rollback left it usable.
  auto transaction = db->transaction();
  ASSERT_TRUE(transaction);
  ASSERT_TRUE(db->meta_set("page_token", "3"));
  ASSERT_TRUE(transaction->commit());
  EXPECT_EQ(db->meta_get("page_token").value(), "3");
}

// A process that dies inside a transaction leaves nothing of it behind; one that dies
// right after its commit keeps what it committed.
TEST(SyncDatabaseCrash, ProcessDeathKeepsCommittedAndDropsUncommittedWork) {
  TempDbFolder folder;
  {
    auto db = SyncDatabase::open(folder.db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->meta_set("root_folder_id", "before"));
  }
  // The connection above is closed before the fork, because an SQLite connection must not be
  // carried into a child process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code instead of test assertions, which would be lost to the
  // parent. Codes 2 to 4 tell which step failed.
  if (child == 0) {
    auto db = SyncDatabase::open(folder.db_path());
    if (!db) _exit(2);
    // Written before the transaction begins, so it commits on its own and must survive.
    if (!db->meta_set("account_email", "committed@example.com")) _exit(3);
    auto transaction = db->transaction();
    if (!transaction) _exit(4);
    (void)db->meta_set("root_folder_id", "uncommitted");
    for (int i = 0; i < 2000; ++i) {
      (void)db->upsert_entry(testing::db_entry("u" + std::to_string(i), "n" + std::to_string(i), "r" + std::to_string(i)));
    }
    _exit(0);  // no rollback, no close: as if the process were killed here
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this is checked before the code is read. Code 0
  // proves that the child got past its set-up steps.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // The first open after the child's exit has to recover the file: committed work is kept and the
  // open transaction is ignored.
  auto db = SyncDatabase::open(folder.db_path());
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(db->meta_get("account_email").value(), "committed@example.com");
  EXPECT_EQ(db->meta_get("root_folder_id").value(), "before");
  EXPECT_TRUE(db->all_entries().value().empty());
  EXPECT_EQ(scalar_text(*db, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace qmrx::sync
