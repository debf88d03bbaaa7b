// A pass can stop between a Drive request and its bookkeeping. These tests cut it there
// and then run what the next pass runs: leftover move, trash and update rows are dropped
// unsent, the mirror is refreshed from Drive, and the plan decides again.

#include "sync/apply/apply_fixture.h"

namespace qmrx::sync::applier_test {
namespace {

class CrashSafety : public ApplyTest {
 protected:
  // The next pass's start, as far as these rows go.
  void next_pass(const std::vector<std::string>& ids) {
    for (const auto& op : ops()) {
      if (op.kind == "move" || op.kind == "trash" || op.kind == "update") {
        ASSERT_TRUE(db().delete_pending_op(op.op_id));
      }
    }
    for (const auto& id : ids) mirror(id);
    fake_.clear_failures();
    stats_ = {};
  }
  std::size_t drive_items_named(std::string_view name) {
    const auto files = fake_.files();
    return std::count_if(files.begin(), files.end(), [&](const auto& f) { return f.name == name; });
  }
};

TEST_F(CrashSafety, MoveCarriedOutButNotRecorded) {
  const Entry note = synced_file("a.txt", "a");
  stdfs::rename(local("a.txt"), local("b.txt"));
  ASSERT_TRUE(db().set_entry_local_path("a.txt", "b.txt"));
  fake_.fail("PATCH", "/drive/v3/files/", lost_reply(), 10);
  ASSERT_FALSE(apply(on(PlanAction::MoveRemote, *entry_of(note.uid))));
  EXPECT_EQ(fake_.file(note.remote_id)->name, "b.txt");
  EXPECT_EQ(entry_of(note.uid)->base_name, "a.txt");

  next_pass({note.remote_id});
  // Both sides now agree on the new name: the plan rebases.
  ASSERT_EQ(apply(on(PlanAction::Rebase, *entry_of(note.uid))), ApplyOutcome::Applied);
  EXPECT_EQ(entry_of(note.uid)->base_name, "b.txt");
  EXPECT_EQ(read_note("b.txt"), "a");
  EXPECT_EQ(drive_items_named("b.txt"), 1u);
  EXPECT_TRUE(ops().empty());
}

TEST_F(CrashSafety, TrashCarriedOutButNotRecorded) {
  const Entry note = synced_file("a.txt", "a");
  stdfs::remove(local("a.txt"));
  fake_.fail("PATCH", "/drive/v3/files/", lost_reply(), 10);
  ASSERT_FALSE(apply(on(PlanAction::TrashRemote, note)));
  EXPECT_TRUE(fake_.file(note.remote_id)->trashed);
  EXPECT_TRUE(entry_of(note.uid));

  next_pass({note.remote_id});
  // Gone on both sides: the plan forgets; a repeated trash is harmless too.
  ASSERT_EQ(apply(on(PlanAction::TrashRemote, note)), ApplyOutcome::Applied);
  EXPECT_FALSE(entry_of(note.uid));
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(stats_.deleted_remote, 1u);
}

TEST_F(CrashSafety, UpdateCarriedOutButNotRecorded) {
  const Entry note = synced_file("a.txt", "old");
  write_note("a.txt", "new");
  fake_.fail("PATCH", "/upload/drive/v3/files/", lost_reply(), 10);
  ASSERT_FALSE(apply(on(PlanAction::PushContent, note)));
  EXPECT_EQ(fake_.file(note.remote_id)->content, "new");

  next_pass({note.remote_id});
  // Drive moved away from the base, but to exactly the local bytes: pushing again sends
  // nothing, and the plan's rebase settles the entry without a conflict copy.
  EXPECT_EQ(apply(on(PlanAction::PushContent, note)), ApplyOutcome::NothingToDo);
  ASSERT_EQ(apply(on(PlanAction::Rebase, note)), ApplyOutcome::Applied);
  EXPECT_EQ(entry_of(note.uid)->base_sha256, sha256_hex("new"));
  EXPECT_EQ(read_note("a.txt"), "new");
  EXPECT_EQ(drive_items_named("a.txt"), 1u);
  EXPECT_TRUE(conflicts().empty());
}

TEST_F(CrashSafety, CreateWithLostRepliesLeavesWhatRecoveryNeeds) {
  write_note("n.txt", "hello");
  fake_.fail("POST", "/upload/drive/v3/files", lost_reply(), 10);
  ASSERT_FALSE(apply(item(PlanAction::Upload, "n.txt")));
  const auto pending = ops();
  ASSERT_EQ(pending.size(), 1u);
  // What the next pass's recovery does with the row: the item Drive has, under the
  // row's uid; then nothing is left to upload.
  const std::string id = *pending[0].remote_id;
  const RemoteItem row = mirror(id);
  ASSERT_EQ(row.app_uid, pending[0].uid);
  ASSERT_TRUE(db().upsert_entry(entry_from_remote_item(*pending[0].uid, EntryKind::File, "n.txt", row, std::nullopt)));
  ASSERT_TRUE(db().delete_pending_op(pending[0].op_id));
  fake_.clear_failures();
  EXPECT_EQ(apply(item(PlanAction::Upload, "n.txt")), ApplyOutcome::NothingToDo);
  EXPECT_EQ(drive_items_named("n.txt"), 1u);
  EXPECT_EQ(fake_.file(id)->content, "hello");
}

}  // namespace
}  // namespace qmrx::sync::applier_test
