// A pass that renames a note here to follow a rename made on Drive can die between the
// rename and its record. The next pass must still know the note at its new name, also
// when that name was the one of a note deleted here whose deletion had not reached Drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"

namespace qmrx::testing {
namespace {

// What the files in a folder and below hold, sorted.
std::vector<std::string> contents_below(const std::filesystem::path& folder) {
  std::vector<std::string> contents;
  std::error_code code;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, code);
       !code && it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::ostringstream text;
    text << std::ifstream(it->path()).rdbuf();
    contents.push_back(text.str());
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

// The device's applier, except that the first local move it carries out dies before its
// record: the entries are left as they were before it, and the pass ends.
sync::ApplyFn dying_after_first_local_move(sync::ApplyFn real) {
  return [real = std::move(real), died = false](sync::DriveSession& session, const std::string& root_id,
                                                const sync::PlanItem& item,
                                                sync::SyncStats& stats) mutable -> sync::SyncResult<sync::ApplyOutcome> {
    if (died || item.action != sync::PlanAction::MoveLocal) return real(session, root_id, item, stats);
    const auto before = session.db->all_entries().value();
    auto outcome = real(session, root_id, item, stats);
    if (!outcome || *outcome != sync::ApplyOutcome::Applied) return outcome;
    died = true;
    const auto after = session.db->all_entries().value();
    for (const auto& entry : after) EXPECT_TRUE(session.db->delete_entry(entry.uid));
    for (const auto& entry : before) EXPECT_TRUE(session.db->upsert_entry(entry));
    return std::unexpected(sync::SyncError::drive(sync::google_drive::DriveError::network("killed")));
  };
}

TEST(InterruptedLocalMove, AMoveOntoTheNameOfANoteDeletedHereIsKnownAfterAKillBeforeItsRecord) {
  struct Case {
    std::string name;
    std::function<void(PassWorld&)> before_next_pass;
    std::string moved_to;
  };
  const std::vector<Case> cases{
      {"left where the move put it", [](PassWorld&) {}, "a.txt"},
      {"renamed here in another letter case",
       [](PassWorld& desk) { std::filesystem::rename(desk.notes() / "a.txt", desk.notes() / "A.TXT"); }, "A.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({{"a.txt", "one"}, {"b.txt", "two"}});
    desk.run_pass();
    laptop.run_pass();
    // Deleted here; on Drive it moves aside and the other note takes its name.
    std::filesystem::remove(desk.notes() / "a.txt");
    const std::string deleted_id = desk.fake.find_by_name("a.txt")->id;
    desk.fake.rename(deleted_id, "c.txt");
    desk.fake.rename(desk.fake.find_by_name("b.txt")->id, "a.txt");

    const sync::ApplyFn real = desk.apply;
    desk.apply = dying_after_first_local_move(real);
    desk.run_pass();
    desk.apply = real;
    c.before_next_pass(desk);
    desk.run_pass();
    laptop.run_pass();

    const std::vector<std::string> kept{c.moved_to + "=two"};
    EXPECT_EQ(desk.local_notes(), kept);
    EXPECT_EQ(desk.drive_notes(), kept);
    EXPECT_EQ(laptop.local_notes(), kept);
    // The note deleted here is in Drive's trash as it was, and in the other device's Trash.
    const auto deleted = desk.fake.file(deleted_id);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->trashed);
    EXPECT_EQ(deleted->content, "one");
    EXPECT_EQ(contents_below(laptop.session().trash_dir), std::vector<std::string>{"one"});
  }
}

// The device's applier, except that the record of the first local move it carries out is
// refused after the move was made, and the pass ends. `at_kill` receives the entries as
// the kill leaves them: the pass's own ending, which a kill never reaches, may follow the
// moved note by its text while its Drive item is live.
sync::ApplyFn dying_before_first_local_move_record(sync::ApplyFn real, PassWorld& device,
                                                  std::vector<sync::Entry>& at_kill) {
  return [real = std::move(real), &device, &at_kill, died = false](
             sync::DriveSession& session, const std::string& root_id, const sync::PlanItem& item,
             sync::SyncStats& stats) mutable -> sync::SyncResult<sync::ApplyOutcome> {
    if (died || item.action != sync::PlanAction::MoveLocal) return real(session, root_id, item, stats);
    died = true;
    EXPECT_TRUE(device.db().connection().execute_batch(
        "CREATE TEMP TRIGGER killed BEFORE UPDATE ON entries BEGIN SELECT RAISE(ABORT, 'killed'); END"));
    (void)real(session, root_id, item, stats);
    EXPECT_TRUE(device.db().connection().execute_batch("DROP TRIGGER killed"));
    at_kill = session.db->all_entries().value();
    return std::unexpected(sync::SyncError::drive(sync::google_drive::DriveError::network("killed")));
  };
}

// What a kill left of the entries, back in place.
void restore_entries(PassWorld& device, const std::vector<sync::Entry>& entries) {
  const auto now = device.db().all_entries().value();
  for (const auto& entry : now) ASSERT_TRUE(device.db().delete_entry(entry.uid));
  for (const auto& entry : entries) ASSERT_TRUE(device.db().upsert_entry(entry));
}

// A pass that moves a note here to follow a move made on Drive, killed after the move and
// before its record, leaves the entry at the note's old place. When Drive then deletes the
// item, the next pass must carry that deletion to the moved note, not upload the note as a
// new one.
TEST(InterruptedLocalMove, DrivesDeletionSinceReachesTheMovedItem) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> seeded;
    // The move made on Drive; gives the id of the item Drive then deletes.
    std::function<std::string(FakeGoogle&)> moved_on_drive;
    bool deleted_for_good = false;
  };
  const auto renamed = [](FakeGoogle& fake) {
    const std::string id = fake.find_by_name("a.txt")->id;
    fake.rename(id, "b.txt");
    return id;
  };
  const std::vector<Case> cases{
      {"renamed on Drive, then trashed", {{"a.txt", "one"}}, renamed},
      {"renamed on Drive, then deleted for good", {{"a.txt", "one"}}, renamed, true},
      {"moved into a folder on Drive, then trashed",
       {{"a.txt", "one"}, {"f/", ""}},
       [](FakeGoogle& fake) {
         const std::string id = fake.find_by_name("a.txt")->id;
         EXPECT_TRUE(fake.move(id, fake.find_by_name("f")->id));
         return id;
       }},
      {"its folder renamed on Drive, then trashed",
       {{"f/", ""}, {"f/a.txt", "one"}},
       [](FakeGoogle& fake) {
         const std::string id = fake.find_by_name("f")->id;
         fake.rename(id, "g");
         return id;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    auto seeded = c.seeded;
    seeded.emplace_back("keep.txt", "kept");
    desk.seed_drive(seeded);
    desk.run_pass();
    const std::string deleted_id = c.moved_on_drive(desk.fake);

    const sync::ApplyFn real = desk.apply;
    std::vector<sync::Entry> at_kill;
    desk.apply = dying_before_first_local_move_record(real, desk, at_kill);
    desk.run_pass();
    desk.apply = real;
    restore_entries(desk, at_kill);
    const auto unrecorded = desk.db().entry_by_remote_id(deleted_id).value();
    ASSERT_TRUE(unrecorded);
    ASSERT_FALSE(std::filesystem::exists(desk.notes() / unrecorded->local_path)) << "moved, but not recorded";
    if (c.deleted_for_good) {
      desk.fake.remove(deleted_id);
    } else {
      desk.fake.trash(deleted_id);
    }
    const auto files_before = desk.fake.files().size();
    desk.run_pass();
    desk.run_pass();

    const std::vector<std::string> kept{"keep.txt=kept"};
    EXPECT_EQ(desk.local_notes(), kept);
    EXPECT_EQ(desk.drive_notes(), kept);
    EXPECT_EQ(desk.fake.files().size(), files_before) << "nothing uploaded again";
    if (!c.deleted_for_good) {
      EXPECT_TRUE(desk.fake.file(deleted_id)->trashed);
    }
    EXPECT_EQ(contents_below(desk.session().trash_dir), std::vector<std::string>{"one"});
    EXPECT_TRUE(desk.db().pending_ops().value().empty());
  }
}

}  // namespace
}  // namespace qmrx::testing
