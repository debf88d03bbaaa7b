// A pass that moves a note here to the program's Trash to follow Drive's trash can die
// between the move and its record. The next pass must know the note as deleted by Drive,
// not as deleted here: otherwise a note Drive took back out of its trash meanwhile is sent
// to the trash again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"

namespace qmrx::testing {
namespace {

// The device's applier, except that the first local deletion it carries out dies before its
// record (its transaction is refused), and the pass ends there.
sync::ApplyFn dying_after_first_local_delete(sync::ApplyFn real, PassWorld& device) {
  return [real = std::move(real), &device, died = false](
             sync::DriveSession& session, const std::string& root_id, const sync::PlanItem& item,
             sync::SyncStats& stats) mutable -> sync::SyncResult<sync::ApplyOutcome> {
    if (died || item.action != sync::PlanAction::DeleteLocal) return real(session, root_id, item, stats);
    died = true;
    EXPECT_TRUE(device.db().connection().execute_batch(
        "CREATE TEMP TRIGGER killed BEFORE INSERT ON tombstones BEGIN SELECT RAISE(ABORT, 'killed'); END"));
    (void)real(session, root_id, item, stats);
    EXPECT_TRUE(device.db().connection().execute_batch("DROP TRIGGER killed"));
    return std::unexpected(sync::SyncError::drive(sync::google_drive::DriveError::network("killed")));
  };
}

TEST(InterruptedLocalDelete, ANoteDeletedHereToFollowDrivesTrashIsKnownAsDeletedByDriveAfterAKill) {
  struct Case {
    std::string name;
    bool untrashed;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases{
      {"taken back out of Drive's trash before the next pass", true, {"a.txt=one", "b.txt=two"}},
      {"still in Drive's trash", false, {"b.txt=two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    desk.seed_drive({{"a.txt", "one"}, {"b.txt", "two"}});
    desk.run_pass();
    const std::string id = desk.fake.find_by_name("a.txt")->id;
    desk.fake.trash(id);

    const sync::ApplyFn real = desk.apply;
    desk.apply = dying_after_first_local_delete(real, desk);
    desk.run_pass();
    desk.apply = real;
    ASSERT_EQ(desk.local_notes(), std::vector<std::string>{"b.txt=two"});
    if (c.untrashed) desk.fake.untrash(id);
    desk.run_pass();
    desk.run_pass();

    EXPECT_EQ(desk.local_notes(), c.kept);
    EXPECT_EQ(desk.drive_notes(), c.kept);
    const auto file = desk.fake.file(id);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->trashed, !c.untrashed);
    EXPECT_EQ(desk.local_trash_files(), 1u);
    EXPECT_TRUE(desk.db().pending_ops().value().empty());
  }
}

}  // namespace
}  // namespace qmrx::testing
