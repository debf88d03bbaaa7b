// The case-blind path look-up follows every change of the entries table: its own writes
// patched in row by row, rollbacks, other connections' commits and the reset.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>

#include "notes/paths.h"
#include "support/temp_db.h"
#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {
namespace {

using testing::db_entry;

// The look-up's answer worked out from the whole table: the first row in table order whose
// usable path matches, letter case ignored.
std::optional<std::string> recomputed_uid(SyncDatabase& db, std::string_view path) {
  // Row order decides between paths that differ only in letter case, so the rows must come in
  // table order for the first match to be the right one.
  const auto rows = query_all<std::pair<std::string, std::string>>(
                        db.connection(), "SELECT uid, local_path FROM entries ORDER BY rowid",
                        [](const SqliteStatement& row) -> Result<std::pair<std::string, std::string>> {
                          return std::pair(row.text(0).value(), row.text(1).value());
                        })
                        .value();
  const std::string wanted = notes::lowercase_text(path);
  for (const auto& [uid, stored] : rows) {
    // A stored path that cannot be cleaned, such as "../Alpha.txt", is skipped and so never
    // matches. The cleaned form is compared, not the stored text.
    auto usable = notes::clean_relative_path(stored);
    if (usable && notes::lowercase_text(*usable) == wanted) return uid;
  }
  return std::nullopt;
}

// Reduces the look-up to a uid for easy comparison. A failed look-up is reported as a test failure
// and then reads like a path that was not found.
std::optional<std::string> looked_up_uid(SyncDatabase& db, std::string_view path) {
  auto found = db.entry_by_local_path(path);
  EXPECT_TRUE(found) << found.error().to_string();
  if (!found || !*found) return std::nullopt;
  return (*found)->uid;
}

class EntryPathIndexTest : public testing::OpenDatabaseTest {
 protected:
  void put(std::string_view uid, std::string_view path, EntryKind kind = EntryKind::File) {
    // The remote id is derived from the uid. Putting the same uid again therefore updates its row,
    // and two different uids do not clash on the remote id.
    ASSERT_TRUE(db().upsert_entry(db_entry(uid, path, "r-" + std::string(uid), kind)));
  }

  // In table order: "twin1" before "alpha" before "twin2".
  void seed() {
    // The folder and the file below it make two rows for one folder move, which is the count the
    // folder cases expect.
    put("notes", "Notes", EntryKind::Folder);
    put("twin1", "Same.txt");
    put("alpha", "Notes/Alpha.txt");
    put("twin2", "SAME.TXT");
  }

  // A separate connection to the same file, whose writes db() learns about only through the
  // database.
  Result<SyncDatabase> other_connection() { return SyncDatabase::open(folder_.db_path()); }
};

// Each case starts from the same seeded rows, looks paths up so that the index exists, makes one
// change and looks up again. The answers are checked against the written expectations and against
// a search of the whole table.
TEST_F(EntryPathIndexTest, EveryKindOfChangeIsSeenByTheNextLookUp) {
  struct Case {
    std::string name;
    // A failed ASSERT inside a change leaves just this function, so the look-ups after it still
    // run and add their own failures.
    std::function<void()> change;
    // Path looked up -> uid expected.
    std::vector<std::pair<std::string, std::optional<std::string>>> expected;
  };
  // In the folder move, "notes" finds the stored "Notes", so letter case is ignored there too, and
  // the result 2 counts the folder and its file. The case-only rename changes the stored text but
  // not the answer.
  const Case cases[] = {
      {"insert", [this] { put("new", "New.txt"); }, {{"NEW.txt", "new"}}},
      {"rename by upsert",
       [this] { put("alpha", "Notes/Beta.txt"); },
       {{"notes/alpha.txt", std::nullopt}, {"Notes/BETA.txt", "alpha"}}},
      {"folder move",
       [this] { ASSERT_EQ(db().set_entry_local_path("notes", "Archive").value(), 2); },
       {{"Notes/Alpha.txt", std::nullopt}, {"Notes", std::nullopt}, {"archive/alpha.txt", "alpha"}, {"ARCHIVE", "notes"}}},
      {"case-only rename",
       [this] { ASSERT_EQ(db().set_entry_local_path("Notes/Alpha.txt", "Notes/ALPHA.txt").value(), 1); },
       {{"notes/alpha.txt", "alpha"}}},
      {"write of its own SQL",
       [this] {
         // Plain SQL goes past the methods of SyncDatabase, so an index updated just by those
         // methods would still find alpha at its old path.
         ASSERT_TRUE(execute(db().connection(), "UPDATE entries SET local_path = 'Gamma.txt' WHERE uid = 'alpha'"));
       },
       {{"Notes/Alpha.txt", std::nullopt}, {"gamma.txt", "alpha"}}},
      {"delete", [this] { ASSERT_TRUE(db().delete_entry("alpha")); }, {{"Notes/Alpha.txt", std::nullopt}}},
      {"reset",
       [this] { ASSERT_TRUE(db().reset()); },
       {{"Notes/Alpha.txt", std::nullopt}, {"same.txt", std::nullopt}, {"Notes", std::nullopt}}},
      {"reset, then a new row",
       [this] {
         // The new row takes the path that alpha had before the reset. An index that kept old rows
         // would answer "alpha" here instead of "new".
         ASSERT_TRUE(db().reset());
         put("new", "Notes/Alpha.txt");
       },
       {{"Notes/Alpha.txt", "new"}, {"same.txt", std::nullopt}}},
      {"path made unusable",
       [this] { put("alpha", "../Alpha.txt"); },
       {{"Notes/Alpha.txt", std::nullopt}, {"_invalid_", std::nullopt}}},
      {"failed upsert",
       [this] { ASSERT_FALSE(db().upsert_entry(db_entry("clash", "Clash.txt", "r-alpha"))); },
       {{"clash.txt", std::nullopt}, {"Notes/Alpha.txt", "alpha"}}},
      {"twin winner deleted", [this] { ASSERT_TRUE(db().delete_entry("twin1")); }, {{"same.txt", "twin2"}}},
      {"twin winner renamed away and back",
       [this] {
         // With twin1 away, twin2 is the match. An update keeps a row's place in the table, so
         // twin1 wins again once it is back, although it was written last.
         put("twin1", "Other.txt");
         ASSERT_EQ(looked_up_uid(db(), "same.txt"), "twin2");
         put("twin1", "same.txt");
       },
       {{"SAME.txt", "twin1"}, {"other.txt", std::nullopt}}},
      {"a later row renamed onto twins",
       [this] {
         // Alpha stands between the twins in the table. Twin1 therefore stays the match, and after
         // its deletion alpha comes before twin2.
         put("alpha", "sAmE.txt");
         ASSERT_EQ(looked_up_uid(db(), "same.txt"), "twin1");
         ASSERT_TRUE(db().delete_entry("twin1"));
       },
       {{"same.txt", "alpha"}}},
      {"rolled back after a look-up inside",
       [this] {
         // The transaction is never committed and rolls back when this function ends. The look-ups
         // inside have already taken its changes into the index, so the rollback has to undo them
         // there as well.
         auto transaction = db().transaction();
         ASSERT_TRUE(transaction);
         ASSERT_TRUE(db().delete_entry("twin1"));
         put("new", "New.txt");
         ASSERT_EQ(looked_up_uid(db(), "same.txt"), "twin2");
         ASSERT_EQ(looked_up_uid(db(), "new.txt"), "new");
       },
       {{"same.txt", "twin1"}, {"new.txt", std::nullopt}}},
      {"rolled back without a look-up inside",
       [this] {
         auto transaction = db().transaction();
         ASSERT_TRUE(transaction);
         // No look-up happens before the rollback, so changes that were noted but not yet applied
         // must not reach the index later.
         ASSERT_EQ(db().set_entry_local_path("Notes", "Moved").value(), 2);
       },
       {{"notes/alpha.txt", "alpha"}, {"moved/alpha.txt", std::nullopt}}},
      {"committed transaction",
       [this] {
         auto transaction = db().transaction();
         ASSERT_TRUE(transaction);
         ASSERT_TRUE(db().delete_entry("alpha"));
         // The look-up inside the transaction sees its own uncommitted deletion, and the commit
         // must not bring the row back.
         ASSERT_EQ(looked_up_uid(db(), "notes/alpha.txt"), std::nullopt);
         ASSERT_TRUE(transaction->commit());
       },
       {{"notes/alpha.txt", std::nullopt}}},
      {"another connection's commit",
       [this] {
         // These writes do not pass through db(), so its look-up has to notice by itself that the
         // file has changed since the index was built.
         auto other = other_connection();
         ASSERT_TRUE(other);
         ASSERT_TRUE(other->upsert_entry(db_entry("alpha", "Elsewhere.txt", "r-alpha")));
         ASSERT_TRUE(other->delete_entry("twin1"));
       },
       {{"notes/alpha.txt", std::nullopt}, {"elsewhere.txt", "alpha"}, {"same.txt", "twin2"}}},
      {"many rows at once",
       [this] {
         // Adds 200 rows with no look-up in between, so the next one has to take in a long run of
         // changes at once.
         for (int i = 0; i < 200; ++i) put("bulk" + std::to_string(i), "Bulk/" + std::to_string(i) + ".txt");
       },
       {{"bulk/0.txt", "bulk0"}, {"BULK/199.TXT", "bulk199"}, {"same.txt", "twin1"}}},
  };
  // These are checked against the table both before and after each change, which also covers paths
  // a case does not name.
  const std::vector<std::string> probes = {"Notes", "notes/alpha.txt", "same.txt", "new.txt", "_invalid_"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset empties the table, and seeding again in the same order restores which twin comes
    // first.
    ASSERT_TRUE(db().reset());
    seed();
    // The index is built before the change, so the change has to reach it.
    for (const std::string& path : probes) ASSERT_EQ(looked_up_uid(db(), path), recomputed_uid(db(), path));
    c.change();
    for (const auto& [path, uid] : c.expected) EXPECT_EQ(looked_up_uid(db(), path), uid) << path;
    for (const std::string& path : probes) EXPECT_EQ(looked_up_uid(db(), path), recomputed_uid(db(), path)) << path;
  }
}

// Writes of every kind in a seeded random order, each followed by look-ups checked against
// the table itself.
TEST_F(EntryPathIndexTest, InterleavedWritesAndLookUpsAgreeWithTheTable) {
  // The fixed seed gives the same sequence on each run, so a step number in a failure message can
  // be reproduced.
  std::mt19937 random(20261214);
  // "A/x" and "a/X" differ only in case, and the list is short, so different rows often end up on
  // matching paths.
  const std::vector<std::string> names = {"a", "b", "c", "A/x", "a/X", "B/y", "d"};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto any_name = [&] {
    std::string name = names[pick(static_cast<int>(names.size()))] + ".txt";
    // Letter case varies, so case-twins come and go.
    for (char& ch : name) {
      if (pick(2) == 0) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return name;
  };
  // Just 12 uids are in use, so an upsert often changes an existing row and a delete often finds
  // one.
  auto any_uid = [&] { return "u" + std::to_string(pick(12)); };
  auto other = other_connection();
  ASSERT_TRUE(other);
  // Stays open across steps, so look-ups also run in the middle of uncommitted work.
  std::optional<SqliteTransaction> transaction;

  for (int step = 0; step < 1500; ++step) {
    // Three of ten values upsert, and 8 and 9 write nothing, so some look-ups follow an unchanged
    // table.
    switch (pick(10)) {
      case 0:
      case 1:
      case 2: {
        const std::string uid = any_uid();
        ASSERT_TRUE(db().upsert_entry(db_entry(uid, any_name(), "r-" + uid)));
        break;
      }
      case 3:
        ASSERT_TRUE(db().delete_entry(any_uid()));
        break;
      case 4: {
        // Half of the moves start from a bare "a" or "B", which are the folder parts of some
        // names, and the others from a file name. The path may not exist, so success is checked
        // below and the number of moved rows is not.
        const std::string from = pick(2) == 0 ? std::string(pick(2) == 0 ? "a" : "B") : any_name();
        ASSERT_TRUE(db().set_entry_local_path(from, any_name()));
        break;
      }
      case 5:
        // The last argument can be true only while a transaction is open; without one, pick is not
        // even called.
        ASSERT_TRUE(testing::step_transaction(db(), transaction, transaction && pick(2) == 0));
        break;
      case 6:
        // Another connection cannot write while this one holds a write transaction.
        if (!transaction) {
          const std::string uid = any_uid();
          ASSERT_TRUE(other->upsert_entry(db_entry(uid, any_name(), "r-" + uid)));
        }
        break;
      case 7:
        // Reset is refused inside a transaction, so it waits until none is open. One step in ten
        // gets here and one in twenty of those resets, so 1500 steps see about seven resets at
        // most and the table has time to fill.
        if (!transaction && pick(20) == 0) {
          ASSERT_TRUE(db().reset());
        }
        break;
      default:
        break;
    }
    for (int probe = 0; probe < 3; ++probe) {
      const std::string path = any_name();
      // Both sides read through the same connection, so they agree on uncommitted rows too. The
      // first mismatch ends the test and names the step and path.
      ASSERT_EQ(looked_up_uid(db(), path), recomputed_uid(db(), path)) << "step " << step << ": " << path;
    }
  }
}

}  // namespace
}  // namespace qmrx::sync
