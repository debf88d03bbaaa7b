// The kept plan rows follow every kind of change of the entries, the mirror and the hash
// cache: their own writes patched in row by row, whole-table deletes SQLite reports to no
// hook, REPLACEs, rollbacks and other connections' commits. After each change they hold
// what a fresh read gives, and their generation moves exactly when that changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/temp_db.h"
#include "sync/db/database.h"
#include "sync/db/db_plan_rows.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {
namespace {

using testing::db_entry;

// Each test keeps the plan rows with a plan_rows() call, changes the database and then compares
// what the next call returns with the tables read directly. A Read holds either side, so a single
// comparison covers entries, mirror and cache, row order included. The first test runs a table of
// changes against contents and generations, the second looks at the shape generation and the list
// of content changes, and the third repeats the comparison over a long random sequence. Rows have
// to be kept before a change is made, or the next call would have no older state to bring up to
// date.
struct Read {
  std::vector<Entry> entries;
  std::vector<RemoteItem> remote_items;
  LocalCache cache;
  bool operator==(const Read&) const = default;
};

// Reads the tables through the given connection, so changes of its own open transaction are
// included. A failed query throws from value() and so fails the test, rather than comparing as an
// empty table.
Read fresh_read(SyncDatabase& db) {
  return {db.all_entries().value(), db.all_remote_items().value(), db.local_cache().value()};
}

// Equal arguments give equal items, which the cases that write a row again rely on. The md5
// follows the name, so remote("r-beta", "Beta.txt") carries md5-Beta.txt at version 1.
RemoteItem remote(std::string_view id, std::string_view name, std::string_view parent = "root") {
  RemoteItem item;
  item.id = id;
  item.name = name;
  item.parent_id = std::string(parent);
  item.mime = "text/plain";
  item.md5 = "md5-" + std::string(name);
  item.version = 1;
  return item;
}

// Both arguments show up in the row: cached(3, "b2") gives 3, 1003, sha-b2 and md5-b2. Changing
// either one makes a different row, and repeating both makes an equal one.
LocalCacheEntry cached(std::int64_t size, std::string_view digest) {
  return {size, 1000 + size, "sha-" + std::string(digest), "md5-" + std::string(digest)};
}

// The void helpers use ASSERT macros, which leave only the helper itself: a failed seed() is
// recorded, but its caller runs on. Helpers that return a value have to use EXPECT instead.
class PlanRowsTest : public testing::OpenDatabaseTest {
 protected:
  // A folder, a file inside it and a file at the top, each with its mirror row; only the two files
  // have cache rows. The values are the same on every call, so a case can reset, seed again and
  // expect an equal read.
  void seed() {
    ASSERT_TRUE(db().upsert_entry(db_entry("folder", "Notes", "r-folder", EntryKind::Folder)));
    ASSERT_TRUE(db().upsert_entry(db_entry("alpha", "Notes/Alpha.txt", "r-alpha")));
    ASSERT_TRUE(db().upsert_entry(db_entry("beta", "Beta.txt", "r-beta")));
    for (const auto& item : {remote("r-folder", "Notes"), remote("r-alpha", "Alpha.txt", "r-folder"),
                             remote("r-beta", "Beta.txt")}) {
      ASSERT_TRUE(db().upsert_remote_item(item));
    }
    put_cache({{"Notes/Alpha.txt", cached(1, "a")}, {"Beta.txt", cached(2, "b")}});
  }

  // Adds or replaces the rows of the given paths and leaves the others alone, unlike
  // replace_local_cache. Writing Beta.txt with its seeded values therefore changes nothing, though
  // Notes/Alpha.txt is not in the list.
  void put_cache(std::vector<std::pair<std::string, LocalCacheEntry>> rows) {
    ASSERT_TRUE(db().put_local_cache(rows));
  }

  // The kept rows now, checked against a fresh read; their generation.
  std::uint64_t kept_generation() {
    auto rows = db().plan_rows();
    EXPECT_TRUE(rows) << rows.error().to_string();
    if (!rows) return 0;
    // Built in the same form and order as fresh_read(), so the comparison also fails when the
    // right rows come in the wrong order.
    const Read kept{(*rows)->entries(), (*rows)->remote_items(), (*rows)->local_cache()};
    // Runs on every call, also in the middle of an open transaction, where both sides must show
    // the uncommitted rows.
    EXPECT_EQ(kept, fresh_read(db()));
    return (*rows)->generation();
  }

  // The seed rows alone, kept; their generation.
  std::uint64_t seeded_afresh() {
    // The cache is emptied by a call of its own, so a row such as Bulk/7.txt from an earlier case
    // cannot stay, whether or not reset() drops it.
    EXPECT_TRUE(db().reset());
    EXPECT_TRUE(db().replace_local_cache({}));
    seed();
    return kept_generation();
  }

  // Opens the same database file a second time. SQLite's update hook belongs to one connection, so
  // writes made through this one reach no hook of db(). The caller's variable owns the connection
  // and closes it at the end of its scope.
  Result<SyncDatabase> other_connection() { return SyncDatabase::open(folder_.db_path()); }
};

TEST_F(PlanRowsTest, EveryKindOfChangeReachesTheKeptRows) {
  struct Case {
    std::string name;
    // An ASSERT that fails in here leaves only the lambda; the loop below still goes on to compare
    // the rows.
    std::function<void()> change;
    // Whether the rows a fresh read gives differ afterwards.
    bool changes_rows = true;
    // Rows patched in and then rolled back leave a new generation for the same rows:
    // needless, never wrong.
    bool generation_may_move = false;
  };
  const Case cases[] = {
      {"new entry", [this] { ASSERT_TRUE(db().upsert_entry(db_entry("new", "New.txt", "r-new"))); }},
      {"entry edited",
       [this] {
         // The whole row is written again with one field different, so the change can be found
         // only by comparing values, not by uid or path.
         auto entry = db_entry("alpha", "Notes/Alpha.txt", "r-alpha");
         entry.base_sha256 = "edited";
         ASSERT_TRUE(db().upsert_entry(entry));
       }},
      {"entry written again as it was",
       [this] { ASSERT_TRUE(db().upsert_entry(db_entry("beta", "Beta.txt", "r-beta"))); }, false},
      {"entry deleted", [this] { ASSERT_TRUE(db().delete_entry("alpha")); }},
      {"folder moved", [this] { ASSERT_EQ(db().set_entry_local_path("Notes", "Archive").value(), 2); }},
      {"entry written by SQL of its own",
       [this] {
         // Goes past the methods of SyncDatabase, so tracking placed in those methods alone would
         // miss it.
         ASSERT_TRUE(execute(db().connection(), "UPDATE entries SET local_path = 'Gamma.txt' WHERE uid = 'beta'"));
       }},
      {"failed upsert", [this] { ASSERT_FALSE(db().upsert_entry(db_entry("clash", "Clash.txt", "r-alpha"))); },
       false},
      {"mirror row changed",
       [this] {
         auto item = remote("r-alpha", "Alpha.txt", "r-folder");
         item.version = 2;
         ASSERT_TRUE(db().upsert_remote_item(item));
       }},
      {"mirror row the same again",
       [this] { ASSERT_TRUE(db().upsert_remote_item(remote("r-beta", "Beta.txt"))); }, false},
      {"mirror row marked removed", [this] { ASSERT_TRUE(db().mark_remote_item_removed("r-beta")); }},
      {"mirror row deleted", [this] { ASSERT_TRUE(db().delete_remote_item("r-alpha")); }},
      {"mirror cleared", [this] { ASSERT_TRUE(db().clear_remote_items()); }},
      {"cache row replaced", [this] { put_cache({{"Beta.txt", cached(3, "b2")}}); }},
      {"cache row replaced by the same", [this] { put_cache({{"Beta.txt", cached(2, "b")}}); }, false},
      {"cache row added", [this] { put_cache({{"New.txt", cached(4, "n")}}); }},
      {"cache replaced whole",
       [this] {
         // Beta.txt keeps its seeded values; the difference is that Notes/Alpha.txt is gone.
         const std::vector<std::pair<std::string, LocalCacheEntry>> rows{{"Beta.txt", cached(2, "b")}};
         ASSERT_TRUE(db().replace_local_cache(rows));
       }},
      {"cache emptied and filled the same",
       [this] {
         // Both seeded rows come back with equal values, so the replacement as a whole counts as
         // no change.
         const std::vector<std::pair<std::string, LocalCacheEntry>> rows{{"Notes/Alpha.txt", cached(1, "a")},
                                                                          {"Beta.txt", cached(2, "b")}};
         ASSERT_TRUE(db().replace_local_cache(rows));
       },
       false},
      {"reset", [this] { ASSERT_TRUE(db().reset()); }},
      {"reset, then the same rows again",
       [this] {
         // Every row is removed and written again between two reads. Only the end state counts, so
         // the generation has to stay.
         ASSERT_TRUE(db().reset());
         seed();
       },
       false},
      {"rolled back",
       [this] {
         // Never committed, so leaving the lambda rolls everything back. The kept rows are not
         // asked for in between, so the generation must not move either.
         auto transaction = db().transaction();
         ASSERT_TRUE(transaction);
         ASSERT_TRUE(db().delete_entry("alpha"));
         ASSERT_TRUE(db().clear_remote_items());
         put_cache({{"Beta.txt", cached(9, "x")}});
       },
       false},
      {"rolled back after a refresh inside",
       [this] {
         auto transaction = db().transaction();
         ASSERT_TRUE(transaction);
         ASSERT_TRUE(db().delete_entry("alpha"));
         put_cache({{"Beta.txt", cached(9, "x")}});
         // Brings the uncommitted rows into the kept ones. The rollback that follows must take
         // them out again, though no further write reports it.
         kept_generation();
       },
       false, true}, 
      {"committed transaction",
       [this] {
         auto transaction = db().transaction();
         ASSERT_TRUE(transaction);
         ASSERT_TRUE(db().delete_entry("alpha"));
         // Refreshes halfway, so the rows kept here already lack alpha and the later call has to
         // add the new entry to them.
         kept_generation();
         ASSERT_TRUE(db().upsert_entry(db_entry("new", "New.txt", "r-new")));
         ASSERT_TRUE(transaction->commit());
       }},
      {"another connection's commit",
       [this] {
         auto other = other_connection();
         ASSERT_TRUE(other);
         // The uid and the Drive id stay the same and only the path differs, so the kept row for
         // alpha must be replaced, not joined by a second one.
         ASSERT_TRUE(other->upsert_entry(db_entry("alpha", "Elsewhere.txt", "r-alpha")));
         ASSERT_TRUE(other->put_local_cache(std::vector<std::pair<std::string, LocalCacheEntry>>{
             {"Elsewhere.txt", cached(5, "e")}}));
       }},
      // Read whole over the kept rows, row by row: rows gone between others, new ones
      // after them, one that comes before them all, every row gone.
      {"another connection's deletion between rows and a new row",
       [this] {
         auto other = other_connection();
         ASSERT_TRUE(other);
         // Seeded in the order folder, alpha, beta, the entries become folder, beta, new. A
         // row-by-row comparison has to step over the gap and still match beta.
         ASSERT_TRUE(other->delete_entry("alpha"));
         ASSERT_TRUE(other->upsert_entry(db_entry("new", "New.txt", "r-new")));
         ASSERT_TRUE(other->delete_remote_item("r-alpha"));
         ASSERT_TRUE(other->upsert_remote_item(remote("r-new", "New.txt")));
       }},
      {"another connection's row moved before the others",
       [this] {
         auto other = other_connection();
         ASSERT_TRUE(other);
         // SQLite numbers new rows from 1 upwards, so -1 sorts before them all. No value in the
         // row changes, only its place, and that alone counts as a change of the rows.
         ASSERT_TRUE(execute(other->connection(), "UPDATE entries SET rowid = -1 WHERE uid = 'beta'"));
         ASSERT_TRUE(execute(other->connection(), "UPDATE remote_items SET rowid = -1 WHERE id = 'r-beta'"));
       }},
      {"another connection's reset",
       [this] {
         auto other = other_connection();
         ASSERT_TRUE(other);
         ASSERT_TRUE(other->reset());
       }},
      {"another connection's move journal only",
       [this] {
         auto other = other_connection();
         ASSERT_TRUE(other);
         // The commit changes the database file but none of the three tables. A refresh prompted
         // by it must find equal rows and keep the generation.
         ASSERT_TRUE(other->record_local_move("Beta.txt", "Gamma.txt"));
       },
       false},
      {"this connection's writes elsewhere", [this] { ASSERT_TRUE(db().meta_set("page_token", "42")); }, false},
      {"many rows at once",
       [this] {
         // Gathers 200 new entries and 200 new cache rows without a read in between. The mirror is
         // not written, so its own generation has to stay.
         for (int i = 0; i < 200; ++i) {
           const std::string n = std::to_string(i);
           ASSERT_TRUE(db().upsert_entry(db_entry("bulk" + n, "Bulk/" + n + ".txt", "r-bulk" + n)));
           put_cache({{"Bulk/" + n + ".txt", cached(i, n)}});
         }
       }},
      // The table with many changes is read whole, the others patched.
      {"many cache rows beside one entry",
       [this] {
         for (int i = 0; i < 200; ++i) put_cache({{"Bulk/" + std::to_string(i) + ".txt", cached(i, "c")}});
         ASSERT_TRUE(db().delete_entry("beta"));
       }},
      {"many mirror rows beside one cache row",
       [this] {
         // The ids differ, r-bulk0 to r-bulk199, while the name is shared, so these are 200
         // separate rows.
         for (int i = 0; i < 200; ++i) ASSERT_TRUE(db().upsert_remote_item(remote("r-bulk" + std::to_string(i), "B")));
         put_cache({{"Beta.txt", cached(7, "b7")}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept before the change, so the change has to reach them.
    const std::uint64_t before = seeded_afresh();
    // The mirror has a generation of its own: replacing a cache row must move the overall one and
    // leave this one still.
    const std::uint64_t remote_before = db().plan_rows().value()->remote_items_generation();
    const Read read_before = fresh_read(db());
    c.change();
    const Read read_after = fresh_read(db());
    // Checks the table of cases itself. Without it, a change that silently did nothing could pass
    // with a wrong expectation. Being an ASSERT, it ends the whole test, not just this case.
    ASSERT_EQ(read_after != read_before, c.changes_rows) << "the case's own expectation";
    const std::uint64_t after = kept_generation();
    const std::uint64_t remote_after = db().plan_rows().value()->remote_items_generation();
    if (!c.generation_may_move) {
      EXPECT_EQ(after != before, c.changes_rows);
      // Derived from the reads, not from a flag in the case: after a new entry the overall
      // generation moves, but the mirror rows are equal and so must be their generation.
      EXPECT_EQ(remote_after != remote_before, read_after.remote_items != read_before.remote_items);
    }
    EXPECT_EQ(kept_generation(), after) << "nothing changed since";
  }
}

// A change of rows that leaves where and what every item is (only digests, sizes,
// versions and times) keeps the shape and is listed among the content changes; any other
// change starts a new shape.
TEST_F(PlanRowsTest, OnlyContentChangesKeepTheShape) {
  struct Case {
    std::string name;
    std::function<void()> change;
    // Empty where the shape moves: the uids and Drive ids listed as changed in content.
    std::optional<std::vector<std::string>> content_changes;
  };
  // Starts from the stored row, so only the edited fields differ and repeated edits build on each
  // other.
  const auto edited_entry = [this](std::function<void(Entry&)> edit) {
    auto entry = db().entry_by_uid("alpha").value().value();
    edit(entry);
    ASSERT_TRUE(db().upsert_entry(entry));
  };
  // Starts from the seeded values, not from the stored row, so a second edit would put the fields
  // of the first one back.
  const auto edited_item = [this](std::function<void(RemoteItem&)> edit) {
    auto item = remote("r-alpha", "Alpha.txt", "r-folder");
    edit(item);
    ASSERT_TRUE(db().upsert_remote_item(item));
  };
  using Changes = std::vector<std::string>;
  const Case cases[] = {
      {"entry's agreed content",
       [&] {
         // Seven fields change in one write, and the uid is still listed just once.
         edited_entry([](Entry& e) {
           e.base_sha256 = "sha-new";
           e.base_md5 = "md5-new";
           e.base_size = 9;
           e.remote_version = 7;
           e.remote_modified = "2026-01-01T00:00:00Z";
           e.last_synced_at = "now";
           e.base_tag_md5 = "tag";
         });
       },
       Changes{"alpha"}},
      {"mirror row's content",
       [&] {
         edited_item([](RemoteItem& r) {
           r.md5 = "md5-new";
           r.size = 9;
           r.version = 7;
           r.modified = "2026-01-01T00:00:00Z";
         });
       },
       Changes{"r-alpha"}},
      {"both, and the cache", [&] {
         edited_entry([](Entry& e) { e.base_sha256 = "sha-new"; });
         edited_item([](RemoteItem& r) { r.version = 7; });
         // Cache rows move the generation but are never listed: this case names only alpha and
         // r-alpha. The next one expects an empty list, which still means the shape stays, unlike
         // nullopt.
         put_cache({{"Beta.txt", cached(3, "b2")}});
       },
       Changes{"alpha", "r-alpha"}},
      {"cache alone", [&] { put_cache({{"Beta.txt", cached(3, "b2")}}); }, Changes{}},
      {"entry's path", [&] { edited_entry([](Entry& e) { e.local_path = "Notes/Other.txt"; }); }, std::nullopt},
      {"entry's agreed name", [&] { edited_entry([](Entry& e) { e.base_name = "Other.txt"; }); }, std::nullopt},
      {"entry's agreed parent", [&] { edited_entry([](Entry& e) { e.base_parent_id = "r-other"; }); }, std::nullopt},
      {"mirror row renamed", [&] { edited_item([](RemoteItem& r) { r.name = "Other.txt"; }); }, std::nullopt},
      {"mirror row moved", [&] { edited_item([](RemoteItem& r) { r.parent_id = "root"; }); }, std::nullopt},
      {"mirror row's type", [&] { edited_item([](RemoteItem& r) { r.mime = "application/pdf"; }); }, std::nullopt},
      {"mirror row trashed", [&] { ASSERT_TRUE(db().mark_remote_item_removed("r-alpha")); }, std::nullopt},
      {"new entry", [&] { ASSERT_TRUE(db().upsert_entry(db_entry("new", "New.txt", "r-new"))); }, std::nullopt},
      {"entry deleted", [&] { ASSERT_TRUE(db().delete_entry("beta")); }, std::nullopt},
      {"content written by another connection",
       [&] {
         // The same kind of edit keeps the shape when this connection makes it. Coming from
         // another one it is expected to start a new shape, so there is no list to check.
         auto other = other_connection();
         ASSERT_TRUE(other);
         auto entry = other->entry_by_uid("alpha").value().value();
         entry.base_sha256 = "sha-elsewhere";
         ASSERT_TRUE(other->upsert_entry(entry));
       },
       std::nullopt},
      {"content changed more often than a list is worth",
       [&] {
         for (int i = 0; i < 40; ++i) {
           edited_entry([i](Entry& e) { e.remote_version = i; });
           // Refreshes after each edit, so the 40 edits become 40 separate changes; without this
           // call they would reach the kept rows as one. A single entry is edited throughout, so
           // it is the number of changes that ends the shape, not the number of rows.
           ASSERT_TRUE(db().plan_rows());
         }
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = seeded_afresh();
    const std::uint64_t shape_before = db().plan_rows().value()->shape_generation();
    c.change();
    const std::uint64_t after = kept_generation();
    const PlanRows& rows = *db().plan_rows().value();
    EXPECT_EQ(rows.shape_generation() == shape_before, c.content_changes.has_value());
    // A list of content changes means something only within one shape.
    if (!c.content_changes) continue;
    Changes listed;
    // Counted from the seeded state, so the rows written by seed() are not in the list.
    const auto changes = rows.content_changes_since(before);
    for (const Entry* e : changes.entries) listed.push_back(e->uid);
    for (const RemoteItem* r : changes.remote_items) listed.push_back(r->id);
    // Entries were collected before mirror rows; sorting makes the comparison independent of the
    // order within each list.
    std::ranges::sort(listed);
    EXPECT_EQ(listed, *c.content_changes);
    const auto since_after = rows.content_changes_since(after);
    EXPECT_TRUE(since_after.entries.empty() && since_after.remote_items.empty());
  }
}

// Writes of every kind in a seeded random order, from this connection and another, in and
// out of transactions, followed now and then by the kept rows checked against a fresh read.
TEST_F(PlanRowsTest, InterleavedWritesAgreeWithTheTables) {
  // A fixed seed repeats the same sequence on every run of a build, so the step number in a
  // failure can be reached again.
  std::mt19937 random(20261215);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Only 16 paths, such as 3.txt and a/3.txt, and ten uids below, so writes keep hitting rows that
  // exist and deletes often find one.
  auto any_path = [&] { return std::string(pick(2) == 0 ? "a/" : "") + std::to_string(pick(8)) + ".txt"; };
  auto any_uid = [&] { return "u" + std::to_string(pick(10)); };
  auto other = other_connection();
  ASSERT_TRUE(other);
  // Holds a transaction open across steps. If one is still open after the last step, its
  // destructor rolls it back.
  std::optional<SqliteTransaction> transaction;
  std::uint64_t generation = kept_generation();
  Read last = fresh_read(db());

  for (int step = 0; step < 1500; ++step) {
    // Entry upserts take two of the twelve values. The value 11 falls to the default and writes
    // nothing, so refreshes without a change are covered too.
    switch (pick(12)) {
      case 0:
      case 1: {
        const std::string uid = any_uid();
        // The Drive id is made from the uid, so two different entries never claim the same one and
        // every upsert is expected to succeed.
        ASSERT_TRUE(db().upsert_entry(db_entry(uid, any_path(), "r-" + uid)));
        break;
      }
      case 2:
        ASSERT_TRUE(db().delete_entry(any_uid()));
        break;
      case 3:
        // "a" is the folder part of about half the paths. The assertion tests for success, not for
        // the count, so a move that finds no entry passes as well.
        ASSERT_TRUE(db().set_entry_local_path(pick(2) == 0 ? "a" : any_path(), any_path()));
        break;
      case 4: {
        auto item = remote("r-" + any_uid(), any_path());
        // Three possible versions, so some upserts write a row just as it was.
        item.version = pick(3);
        ASSERT_TRUE(db().upsert_remote_item(item));
        break;
      }
      case 5:
        ASSERT_TRUE(pick(4) == 0 ? db().clear_remote_items() : db().delete_remote_item("r-" + any_uid()));
        break;
      case 6:
        put_cache({{any_path(), cached(pick(3), "c")}});
        break;
      case 7: {
        const std::vector<std::pair<std::string, LocalCacheEntry>> rows{{any_path(), cached(pick(3), "w")}};
        ASSERT_TRUE(db().replace_local_cache(rows));
        break;
      }
      case 8:
        // The last argument can be true only while a transaction is open; otherwise pick() is not
        // even called.
        ASSERT_TRUE(testing::step_transaction(db(), transaction, transaction && pick(2) == 0));
        break;
      case 9:
        // Another connection cannot write while this one holds a write transaction.
        if (!transaction) {
          const std::string uid = any_uid();
          ASSERT_TRUE(pick(2) == 0 ? other->upsert_entry(db_entry(uid, any_path(), "r-" + uid))
                                   : other->upsert_remote_item(remote("r-" + uid, any_path())));
        }
        break;
      case 10:
        if (!transaction && pick(20) == 0) {
          ASSERT_TRUE(db().reset());
        }
        break;
      default:
        break;
    }
    // About a third of the steps go unchecked, so writes of different kinds pile up before one
    // refresh.
    if (pick(3) == 0) continue;
    const std::uint64_t now = kept_generation();
    const Read read = fresh_read(db());
    // A generation may move for rows deleted and written again the same, never stay for
    // rows that differ.
    if (read != last) {
      ASSERT_NE(now, generation) << "step " << step;
    }
    generation = now;
    last = read;
  }
}

}  // namespace
}  // namespace qmrx::sync
