/*
 * Exercises SyncDatabase on its entries table, and after that on its remote_items table. Each test
 * opens a new database in a temporary folder, writes through the upsert calls and compares what
 * the look-ups return. A look-up that finds nothing succeeds with an empty optional, so a miss and
 * a failed read are checked in different ways. The path tests share one theme: paths match
 * regardless of letter case, yet keep the case they were stored with. Raw SQL is used where a test
 * needs values that the typed calls can't write.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_db.h"
#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {
namespace {

using testing::db_entry;
using testing::TempDbFolder;

// GoogleTest builds a new fixture for each test, so no rows carry over. folder_ is declared before
// db_ and is therefore destroyed after it: the connection closes while its folder still exists.
class DbEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test reaches db() while db_
    // is empty.
    auto opened = SyncDatabase::open(folder_.db_path());
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_.emplace(std::move(*opened));
  }

  SyncDatabase& db() { return *db_; }

  // The remote id is derived from the uid, so different uids never clash on the unique remote_id
  // column: "u1" gets "r-u1". The ASSERT leaves only this helper on failure; the calling test goes
  // on.
  void add(std::string_view uid, std::string_view path, EntryKind kind = EntryKind::File) {
    ASSERT_TRUE(db().upsert_entry(db_entry(uid, path, std::string("r-") + std::string(uid), kind)));
  }

  // Sorts by bytes, so capitals come before small letters and expected lists must be written that
  // way: "AB/w.txt" stands before "Ab.txt".
  std::vector<std::string> sorted_paths() {
    std::vector<std::string> paths;
    // The list needs a name of its own: before C++23, looping straight over value() of the
    // temporary result would read an object already destroyed.
    const auto entries = db().all_entries().value();
    for (const Entry& entry : entries) paths.push_back(entry.local_path);
    std::ranges::sort(paths);
    return paths;
  }

  TempDbFolder folder_;
  std::optional<SyncDatabase> db_;
};

TEST_F(DbEntriesTest, EveryFieldRoundTrips) {
  Entry full = db_entry("u1", "Notes/Plan.txt", "r1", EntryKind::Folder);
  full.base_sha256 = "ab";
  full.base_md5 = "cd";
  full.base_size = -1;
  // 2^40 doesn't fit in 32 bits, so a version narrowed anywhere on its way to the table and back
  // would no longer compare equal.
  full.remote_version = 1LL << 40;
  full.remote_modified = "2026-01-01T00:00:00.123Z";
  full.base_tag_md5 = "ef";
  full.numbered_name = "Plan (2).txt";
  Entry sparse = db_entry("u2", "x.txt", "");  // empty texts stay empty texts
  // Sets an empty text where the field could also be unset. The comparison below fails if storing
  // turns "" into NULL, because an empty optional doesn't equal an optional holding "".
  sparse.base_tag_md5 = "";
  ASSERT_TRUE(db().upsert_entry(full));
  ASSERT_TRUE(db().upsert_entry(sparse));
  EXPECT_EQ(db().entry_by_uid("u1").value(), full);
  EXPECT_EQ(db().entry_by_remote_id("r1").value(), full);
  EXPECT_EQ(db().entry_by_uid("u2").value(), sparse);
  // An unknown key gives a successful result holding nothing; value() would throw if it were
  // reported as an error.
  EXPECT_EQ(db().entry_by_uid("nobody").value(), std::nullopt);
  EXPECT_EQ(db().entry_by_remote_id("nothing").value(), std::nullopt);
  EXPECT_EQ(db().all_entries().value().size(), 2u);
}

TEST_F(DbEntriesTest, UpsertOverwritesTheRowOfTheSameUid) {
  Entry entry = db_entry("u1", "a.txt", "r1");
  entry.base_md5 = "old";
  ASSERT_TRUE(db().upsert_entry(entry));
  entry.base_md5 = "new";
  entry.local_path = "b.txt";
  ASSERT_TRUE(db().upsert_entry(entry));
  auto all = db().all_entries().value();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].base_md5, "new");
  EXPECT_EQ(all[0].local_path, "b.txt");
}

TEST_F(DbEntriesTest, ASecondEntryWithTheSameRemoteIdFailsAndChangesNothing) {
  ASSERT_TRUE(db().upsert_entry(db_entry("u1", "a.txt", "shared")));
  // The uid is new, so only the remote id collides. The upsert may resolve a conflict on uid but
  // not this one: replacing on any conflict would delete the row of "u1" without a word.
  auto clash = db().upsert_entry(db_entry("u2", "b.txt", "shared"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().to_string(), "UNIQUE constraint failed: entries.remote_id");
  auto all = db().all_entries().value();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], db_entry("u1", "a.txt", "shared"));
}

// The upsert accepts each of these texts, and the outcome shows in the entry read back.
// Backslashes become slashes, and doubled or trailing slashes go. An empty text, a leading slash,
// a "." or ".." part, a drive letter or a NUL byte gives the path "_invalid_" with the flag set.
TEST_F(DbEntriesTest, StoredPathsAreNormalisedOrMarkedInvalid) {
  struct Case {
    std::string stored;
    std::string read;
    bool invalid;
  };
  // The case with the NUL byte passes its length of 3 explicitly; built from the bare literal, the
  // string would end at the NUL and hold just "a", a valid path.
  const Case cases[] = {
      {"Folder\\Note.txt", "Folder/Note.txt", false},
      {"a//b.txt", "a/b.txt", false},
      {"a/b/", "a/b", false},
      {"", "_invalid_", true},
      {"/x.txt", "_invalid_", true},
      {"../x.txt", "_invalid_", true},
      {"a/./b.txt", "_invalid_", true},
      {"C:\\x.txt", "_invalid_", true},
      {std::string("a\0b", 3), "_invalid_", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Rows of earlier cases stay in the table, so each case needs its own uid and remote id: "u0"
    // with "ru0", then "u1" with "ru1".
    const std::string uid = "u" + std::to_string(n++);
    ASSERT_TRUE(db().upsert_entry(db_entry(uid, c.stored, "r" + uid)));
    auto read = db().entry_by_uid(uid).value();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->local_path, c.read) << c.stored;
    EXPECT_EQ(read->local_path_invalid, c.invalid) << c.stored;
  }
}

TEST_F(DbEntriesTest, PathLookUpIgnoresLetterCasePerCodePoint) {
  add("plain", "notes/list.txt");
  // SQLite's built-in NOCASE folds ASCII letters only, so it could not match this row with
  // "ärger/übung.txt".
  add("umlaut", "Ärger/Übung.TXT");
  add("sigma", "ΣΊΣΥΦΟΣ.txt");
  add("dotted", "İstanbul.txt");
  struct Case {
    std::string path;
    std::optional<std::string> uid;
  };
  // The searched text is folded but not otherwise cleaned up: a trailing space or a backslash in
  // place of the slash finds nothing, although a stored backslash would be read as a slash.
  const Case cases[] = {
      {"NOTES/List.TXT", "plain"},
      {"notes/list.txt", "plain"},
      {"notes/list.txt ", std::nullopt},
      {"notes\\list.txt", std::nullopt},
      {"ärger/übung.txt", "umlaut"},
      {"ÄRGER/ÜBUNG.txt", "umlaut"},
      // Each capital sigma lower-cases to σ, never to the final form ς.
      {"σίσυφοσ.txt", "sigma"},
      {"σίσυφος.txt", std::nullopt},
      // U+0130 lower-cases to "i" and a combining dot above, not to a plain "i".
      {"i\u0307stanbul.txt", "dotted"},
      {"istanbul.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = db().entry_by_local_path(c.path);
    ASSERT_TRUE(found) << found.error().to_string();
    // Reduces the found entry to its uid, so that hits and expected misses go through the same
    // comparison.
    EXPECT_EQ(found->has_value() ? std::optional((*found)->uid) : std::nullopt, c.uid) << c.path;
  }
}

// Nothing stops two rows from having paths that differ only in letter case. Both fold to
// "same.txt" here, and the row added first must win.
TEST_F(DbEntriesTest, PathLookUpTakesTheFirstRowAndSkipsDamagedOnes) {
  add("first", "Same.txt");
  add("second", "same.TXT");
  add("damaged", "../escape.txt");
  EXPECT_EQ(db().entry_by_local_path("SAME.txt").value()->uid, "first");
  // A note really named "_invalid_" is not the damaged row.
  EXPECT_EQ(db().entry_by_local_path("_invalid_").value(), std::nullopt);
}

// Changes the table by a different route at each step and looks up again straight away. Any answer
// remembered from an earlier look-up would show up as a stale result.
TEST_F(DbEntriesTest, PathLookUpSeesEveryChangeOfTheTable) {
  add("u1", "a.txt");
  ASSERT_EQ(db().entry_by_local_path("A.TXT").value()->uid, "u1");

  // Own change.
  ASSERT_EQ(db().set_entry_local_path("a.txt", "b.txt").value(), 1);
  EXPECT_EQ(db().entry_by_local_path("a.txt").value(), std::nullopt);
  EXPECT_EQ(db().entry_by_local_path("b.txt").value()->uid, "u1");

  // Own change rolled back.
  {
    // The transaction is never committed, so leaving the block rolls it back. The look-up inside
    // must already miss the deleted row.
    auto transaction = db().transaction();
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(db().delete_entry("u1"));
    EXPECT_EQ(db().entry_by_local_path("b.txt").value(), std::nullopt);
  }
  // The rollback brings the row back without any new write to it, so a look-up that only reacts to
  // writes would still miss it.
  EXPECT_EQ(db().entry_by_local_path("b.txt").value()->uid, "u1");

  // Another connection's change.
  auto other = SyncDatabase::open(folder_.db_path());
  ASSERT_TRUE(other);
  // Uses the uid and remote id that add() gave the row, so the other connection overwrites it
  // instead of adding a second one.
  ASSERT_TRUE(other->upsert_entry(db_entry("u1", "c.txt", "r-u1")));
  EXPECT_EQ(db().entry_by_local_path("b.txt").value(), std::nullopt);
  EXPECT_EQ(db().entry_by_local_path("C.txt").value()->uid, "u1");

  // A whole-table delete of its own.
  ASSERT_TRUE(db().reset());
  EXPECT_EQ(db().entry_by_local_path("C.txt").value(), std::nullopt);
}

TEST_F(DbEntriesTest, MovingAFolderCarriesEverythingBelowIt) {
  add("A", "A", EntryKind::Folder);
  add("Ax", "A/x.txt");
  add("ayz", "a/y/z.txt");
  add("ABw", "AB/w.txt");
  add("other", "Ab.txt");
  // Three rows match "a": the folder "A" itself, "A/x.txt" and "a/y/z.txt". "AB/w.txt" and
  // "Ab.txt" only begin with the same letter; a row below the folder must have a slash right after
  // the folder's name.
  EXPECT_EQ(db().set_entry_local_path("a", "B").value(), 3);
  EXPECT_EQ(sorted_paths(), (std::vector<std::string>{"AB/w.txt", "Ab.txt", "B", "B/x.txt", "B/y/z.txt"}));
  // Moving a path that no entry has is not an error; it reports zero rows.
  EXPECT_EQ(db().set_entry_local_path("nowhere", "else").value(), 0);
}

// The entry left at the new place lost its file before the move: it takes the place the
// move leaves, where the next plan finds its file gone and carries the deletion.
TEST_F(DbEntriesTest, MovingOntoAnEntrysPathGivesThatEntryThePlaceLeft) {
  // Renamed in the window onto the name of a note deleted behind the program's back.
  add("gone", "beta.txt");
  add("renamed", "a b.txt");
  // The result counts the moved entry only, not the one that gives way. "Beta.txt" meets
  // "beta.txt" because the target is compared without regard to letter case too.
  EXPECT_EQ(db().set_entry_local_path("a b.txt", "Beta.txt").value(), 1);
  EXPECT_EQ(db().entry_by_local_path("beta.txt").value()->uid, "renamed");
  EXPECT_EQ(db().entry_by_local_path("a b.txt").value()->uid, "gone");

  add("F", "F", EntryKind::Folder);
  add("Fx", "F/x.txt");
  add("G", "G", EntryKind::Folder);
  add("Gy", "G/y.txt");
  // Two folders trade places with all their contents. "G" and "G/y.txt" go to "f" and "f/y.txt"
  // and make up the count of 2, while "F" and "F/x.txt" take over "G" and "G/x.txt".
  EXPECT_EQ(db().set_entry_local_path("G", "f").value(), 2);
  EXPECT_EQ(sorted_paths(), (std::vector<std::string>{"Beta.txt", "G", "G/x.txt", "a b.txt", "f", "f/y.txt"}));
  EXPECT_EQ(db().entry_by_local_path("G/x.txt").value()->uid, "Fx");
  // A change of letter case moves nothing else.
  EXPECT_EQ(db().set_entry_local_path("f", "F").value(), 2);
  EXPECT_EQ(sorted_paths(), (std::vector<std::string>{"Beta.txt", "F", "F/y.txt", "G", "G/x.txt", "a b.txt"}));
}

// The usual trade is impossible here: the place left, "d/m.txt", lies below "d", which now belongs
// to the moved entry. The entry that was at "d" is removed, and the count still covers only the
// move.
TEST_F(DbEntriesTest, MovingIntoAFolderAboveItselfDropsTheEntryAtThatPlace) {
  add("stale", "d");
  add("moved", "d/m.txt");
  EXPECT_EQ(db().set_entry_local_path("d/m.txt", "d").value(), 1);
  EXPECT_EQ(sorted_paths(), (std::vector<std::string>{"d"}));
  EXPECT_EQ(db().entry_by_local_path("d").value()->uid, "moved");
}

TEST_F(DbEntriesTest, MovingKeepsTheRestOfEachPathByCodePoints) {
  struct Case {
    std::string stored, from, to, expected;
  };
  const Case cases[] = {
      {"Ärger/Ölfarbe.TXT", "ärger", "Zorn", "Zorn/Ölfarbe.TXT"},
      // İ is two bytes, its lower case three: the rest must still start after "İ/".
      {"İ/Note.TXT", "i\u0307", "x", "x/Note.TXT"},
      {"ΣΣ/Ab/Cd.txt", "σσ/ab", "Z", "Z/Cd.txt"},
      {"Note.txt", "NOTE.TXT", "Renamed.txt", "Renamed.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string uid = "u" + std::to_string(n++);
    ASSERT_TRUE(db().upsert_entry(db_entry(uid, c.stored, "r" + uid)));
    EXPECT_EQ(db().set_entry_local_path(c.from, c.to).value(), 1) << c.stored;
    // The part after the moved prefix comes from the stored text, not from its folded form, so
    // "Ölfarbe.TXT" keeps its capitals.
    EXPECT_EQ(db().entry_by_uid(uid).value()->local_path, c.expected);
    // Empties the table again, so the count of 1 in the next case can only come from that case's
    // own row.
    ASSERT_TRUE(db().delete_entry(uid));
  }
}

TEST_F(DbEntriesTest, MovingNeverRewritesADamagedRow) {
  add("damaged", "a/../b.txt");
  // The damaged row reads as "_invalid_", but a move from that name must not match it. Otherwise
  // the row would gain the ordinary path "real.txt" and lose its mark.
  EXPECT_EQ(db().set_entry_local_path("_invalid_", "real.txt").value(), 0);
  EXPECT_TRUE(db().entry_by_uid("damaged").value()->local_path_invalid);
}

TEST_F(DbEntriesTest, AWrongColumnTypeFailsTheWholeRead) {
  add("good", "a.txt");
  add("bad", "b.txt");
  // SQLite keeps a text it can't convert to a number as text, even in a numeric column, so the
  // update succeeds and the trouble appears on reading.
  ASSERT_TRUE(execute(db().connection(), "UPDATE entries SET base_size = 'many' WHERE uid = ?1", "bad"));
  // One unreadable row fails the whole list. Leaving it out would make its entry look as if it
  // didn't exist.
  auto all = db().all_entries();
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().to_string(), "Invalid column type Text at index: 8, name: base_size");
  EXPECT_TRUE(db().entry_by_uid("good").value().has_value());
  EXPECT_FALSE(db().entry_by_uid("bad"));
  // The path look-up reads only the rows it returns.
  EXPECT_TRUE(db().entry_by_local_path("a.txt").value().has_value());
  // The folded path matches the bad row, so it has to be read in full, and the error is passed on
  // instead of a miss.
  EXPECT_FALSE(db().entry_by_local_path("B.TXT"));
}

TEST_F(DbEntriesTest, DeletingAMissingEntryIsNoError) {
  add("u1", "a.txt");
  EXPECT_TRUE(db().delete_entry("u1"));
  // The second call finds no row and still succeeds, so callers need not check first whether the
  // entry exists.
  EXPECT_TRUE(db().delete_entry("u1"));
  EXPECT_TRUE(db().all_entries().value().empty());
}

// The engine runs its two entry look-ups itself on the connection.
TEST_F(DbEntriesTest, EngineLookUpsReadRowsThroughFromRow) {
  add("u1", "Folder\\n.txt");
  auto statement = db().connection().prepare("SELECT * FROM entries WHERE remote_id = ?1");
  ASSERT_TRUE(statement);
  // SQLite numbers its parameters from 1, matching ?1 in the statement.
  ASSERT_TRUE(statement->bind(1, "r-u1"));
  // next() gives true while it stands on a row and false once there are no more; from_row needs
  // the statement to be on a row.
  ASSERT_TRUE(statement->next().value());
  auto entry = Entry::from_row(*statement);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->uid, "u1");
  EXPECT_EQ(entry->local_path, "Folder/n.txt");
  EXPECT_FALSE(statement->next().value());
}

// Adds nothing to the fixture; it only gives the remote item tests a suite name of their own.
class DbRemoteItemsTest : public DbEntriesTest {};

RemoteItem item(std::string id, bool folder = false) {
  RemoteItem r;
  r.id = std::move(id);
  // Builds the name from r.id, because id has just been moved from. "f1" becomes "Name of f1".
  r.name = "Name of " + r.id;
  r.is_folder = folder;
  r.mime = folder ? "application/vnd.google-apps.folder" : "text/plain";
  return r;
}

TEST_F(DbRemoteItemsTest, EveryFieldRoundTripsAndUpsertReplaces) {
  RemoteItem full = item("f1");
  full.parent_id = "root";
  full.md5 = "00ff";
  full.size = 12;
  full.version = 7;
  full.modified = "2026-02-03T04:05:06.789Z";
  full.trashed = true;
  full.app_uid = "uid-1";
  full.device = "Linux";
  ASSERT_TRUE(db().upsert_remote_item(full));
  ASSERT_TRUE(db().upsert_remote_item(item("d1", true)));
  EXPECT_EQ(db().remote_item("f1").value(), full);
  EXPECT_EQ(db().remote_item("d1").value(), item("d1", true));
  EXPECT_EQ(db().remote_item("none").value(), std::nullopt);

  // Starts again from item("f1") instead of changing full, so size, md5, trashed and the other
  // fields are back at their defaults. The comparison then shows that an upsert overwrites every
  // field and keeps no old value.
  RemoteItem renamed = item("f1");
  renamed.name = "Renamed";
  ASSERT_TRUE(db().upsert_remote_item(renamed));
  EXPECT_EQ(db().remote_item("f1").value(), renamed);
  EXPECT_EQ(db().all_remote_items().value().size(), 2u);
}

// A flag is true when it isn't zero, not only when it is 1. The values 2 and -1 go in by SQL,
// since a bool field can't carry them.
TEST_F(DbRemoteItemsTest, AnyNonZeroFlagReadsAsTrue) {
  ASSERT_TRUE(db().upsert_remote_item(item("x")));
  ASSERT_TRUE(execute(db().connection(), "UPDATE remote_items SET is_folder = 2, trashed = -1 WHERE id = ?1", "x"));
  auto read = db().remote_item("x").value();
  EXPECT_TRUE(read->is_folder);
  EXPECT_TRUE(read->trashed);
}

TEST_F(DbRemoteItemsTest, DeleteAndClear) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(db().upsert_remote_item(item(id)));
  EXPECT_TRUE(db().delete_remote_item("b"));
  EXPECT_TRUE(db().delete_remote_item("b"));
  EXPECT_EQ(db().all_remote_items().value().size(), 2u);
  EXPECT_TRUE(db().clear_remote_items());
  EXPECT_TRUE(db().all_remote_items().value().empty());
}

}  // namespace
}  // namespace qmrx::sync
