// Replaying the Drive operations an interrupted pass left in pending_ops.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"
#include "sync/db/database_move_journal.h"
#include "sync/pass/recovery.h"
#include "sync/pass/root_folder.h"
#include "sync/plan/content_hashes.h"

namespace qmrx::testing {
namespace {

struct RecoveryWorld : PassWorld {
  RecoveryWorld() {
    root = seed_drive({});
    EXPECT_TRUE(sync::ensure_root_folder(session()));
    clear_log();
  }
  void pending(std::string op_id, std::string kind, std::string path, std::optional<std::string> remote_id,
               std::optional<std::string> uid, std::optional<std::string> sha256 = std::nullopt) {
    ASSERT_TRUE(db().put_pending_op({std::move(op_id), std::move(kind), std::move(path), std::move(remote_id),
                                     std::move(uid), 0, std::nullopt, std::move(sha256)}));
  }
  std::set<std::string> waiting_ops() {
    std::set<std::string> ids;
    const auto ops = db().pending_ops().value();
    for (const auto& op : ops) ids.insert(op.op_id);
    return ids;
  }
  void clear_log() { (void)worker.db->connection().execute_batch("DELETE FROM sync_log"); }
  std::string root;
};

TEST(Recovery, AFoundUploadBecomesAnEntryWhoseBaseIsTheLocalContentOnlyWhenItMatches) {
  RecoveryWorld w;
  w.write_note("same.txt", "alpha");
  w.write_note("edited.txt", "edited since");
  const std::string same = w.fake.add_file("same.txt", w.root, "alpha");
  const std::string edited = w.fake.add_file("edited.txt", w.root, "uploaded");
  w.pending("op-1", "create_file", "same.txt", same, "u-same");
  w.pending("op-2", "create_file", "edited.txt", edited, std::nullopt);

  ASSERT_TRUE(sync::recover_pending_ops(w.session()));
  EXPECT_TRUE(w.db().pending_ops().value().empty());
  auto found = w.db().entry_by_remote_id(same).value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->uid, "u-same");
  EXPECT_EQ(found->base_sha256, sync::content_hashes("alpha").sha256);
  auto changed = w.db().entry_by_remote_id(edited).value();
  ASSERT_TRUE(changed);
  // Either side may have changed since the upload: the plan keeps both contents.
  EXPECT_EQ(changed->base_sha256, "?");
  EXPECT_EQ(changed->base_md5, "?");
  EXPECT_EQ(changed->uid.size(), 36u) << "a fresh uid";
  EXPECT_TRUE(w.db().remote_item(edited).value());
  EXPECT_EQ(w.log_lines(), (std::vector<std::string>{"info: recovered interrupted upload of same.txt",
                                                     "info: recovered interrupted upload of edited.txt"}));
}

TEST(Recovery, RowsThatNeedNoRecordingGoWithoutAnEntry) {
  RecoveryWorld w;
  std::filesystem::create_directories(w.notes() / "kept");
  const std::string kept = w.fake.add_folder("kept", w.root);
  const std::string gone_locally = w.fake.add_folder("gone", w.root);
  const std::string trashed = w.fake.add_file("t.txt", w.root, "t");
  w.fake.trash(trashed);
  const std::string tracked = w.fake.add_file("tracked.txt", w.root, "x");
  w.write_note("tracked.txt", "x");
  ASSERT_TRUE(w.db().upsert_entry({.uid = "u-old", .kind = sync::EntryKind::File, .local_path = "tracked.txt",
                                   .remote_id = tracked, .base_parent_id = w.root, .base_name = "tracked.txt",
                                   .base_sha256 = "old", .base_md5 = std::nullopt, .base_size = std::nullopt,
                                   .remote_version = std::nullopt, .remote_modified = std::nullopt,
                                   .last_synced_at = "2026-01-01T00:00:00Z", .base_tag_md5 = std::nullopt,
                                   .numbered_name = std::nullopt, .local_path_invalid = false}));
  w.pending("op-1", "create_folder", "kept", kept, "u-kept");
  w.pending("op-2", "create_folder", "gone", gone_locally, "u-gone");
  w.pending("op-3", "create_file", "t.txt", trashed, "u-t");
  w.pending("op-4", "create_file", "never.txt", "neverReachedDrive", "u-n");
  w.pending("op-5", "move", "m.txt", tracked, "u-old");
  w.pending("op-6", "create_file", "no-id.txt", std::nullopt, "u-x");
  w.pending("op-7", "create_file", "tracked.txt", tracked, "u-new");
  w.pending("op-8", "create_file", "../outside.txt", "badPathItem", "u-b");
  w.fake.clear_requests();

  ASSERT_TRUE(sync::recover_pending_ops(w.session()));
  // Those Drive does not know wait for the changes feed.
  EXPECT_EQ(w.waiting_ops(), (std::set<std::string>{"op-4", "op-8"}));
  EXPECT_EQ(w.db().entry_by_remote_id(kept).value().value().uid, "u-kept");
  EXPECT_FALSE(w.db().entry_by_remote_id(kept).value()->base_sha256);
  EXPECT_FALSE(w.db().entry_by_remote_id(gone_locally).value());
  EXPECT_TRUE(w.db().remote_item(gone_locally).value());
  EXPECT_FALSE(w.db().remote_item(trashed).value());
  EXPECT_EQ(w.db().entry_by_remote_id(tracked).value()->uid, "u-old") << "an existing entry is never overwritten";
  // Asked about: the five creations with an id, not the move or the row without an id.
  EXPECT_EQ(w.fake.requests_to("/drive/v3/files/").size(), 6u);
}

TEST(Recovery, DriveUnreachableKeepsTheRowsFromTheFailingOneOn) {
  RecoveryWorld w;
  w.write_note("a.txt", "a");
  const std::string a = w.fake.add_file("a.txt", w.root, "a");
  w.pending("op-1", "move", "x.txt", a, std::nullopt);
  w.pending("op-2", "create_file", "a.txt", a, "u-a");
  w.pending("op-3", "create_file", "b.txt", "someId", "u-b");
  FailureScript drop;
  drop.drop_connection = true;
  w.fake.fail("GET", "/drive/v3/files/", drop, 10);
  auto recovered = sync::recover_pending_ops(w.session());
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().kind, sync::SyncErrorKind::Network);
  const auto left = w.db().pending_ops().value();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].op_id, "op-2");
}

// The next requests to `prefix` reach Drive and lose their reply (`carried_out`), or
// never arrive.
void lose_requests(PassWorld& w, const std::string& method, const std::string& prefix, bool carried_out) {
  FailureScript lost;
  lost.drop_reply = carried_out;
  lost.drop_connection = !carried_out;
  w.fake.fail(method, prefix, lost, 10);
}

// An upload carried out on Drive whose reply was lost, then changed on Drive before the
// next pass while the local note stays as uploaded: the note was agreed, so what Drive
// did since reaches it as for any synced note, also where the window moved it since,
// instead of it coming back as a new note.
struct LostReplyCase {
  const char* name;
  // What happens to the uploaded file on Drive; `carried_out` false: the upload never
  // arrived.
  std::function<void(FakeGoogle&, const std::string& id)> on_drive;
  bool carried_out;
  std::vector<std::string> notes;
  // The note moved in the window to moved.txt before the next pass (lost uploads only).
  bool moved_here = false;
};

class LostUpload : public ::testing::TestWithParam<LostReplyCase> {};

TEST_P(LostUpload, WhatDriveDidSinceReachesTheUnchangedNote) {
  const LostReplyCase& c = GetParam();
  PassWorld w(true);
  w.seed_drive({});
  w.run_pass();
  w.write_note("new.txt", "hello");
  lose_requests(w, "POST", "/upload/drive/v3/files", c.carried_out);
  w.run_pass();
  w.fake.clear_failures();
  ASSERT_EQ(w.db().pending_ops().value().size(), 1u);
  if (c.moved_here) {
    std::filesystem::rename(w.notes() / "new.txt", w.notes() / "moved.txt");
    ASSERT_TRUE(w.db().record_local_move("new.txt", "moved.txt", sync::journal_folder_text(w.notes())));
  }
  if (c.carried_out) {
    ASSERT_EQ(w.drive_notes(), (std::vector<std::string>{"new.txt=hello"}));
    c.on_drive(w.fake, w.fake.find_by_name("new.txt")->id);
  }
  w.run_pass();
  EXPECT_EQ(w.local_notes(), c.notes);
  EXPECT_EQ(w.drive_notes(), c.notes);
  EXPECT_TRUE(w.db().pending_ops().value().empty());
  EXPECT_EQ(w.status().state, sync::SyncState::Synced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostUpload,
    ::testing::Values(
        LostReplyCase{"DeletedForGood", [](FakeGoogle& fake, const std::string& id) { fake.remove(id); }, true, {}},
        LostReplyCase{"Trashed", [](FakeGoogle& fake, const std::string& id) { fake.trash(id); }, true, {}},
        LostReplyCase{"Edited",
                       [](FakeGoogle& fake, const std::string& id) { fake.set_content(id, "edited on drive"); }, true,
                       {"new.txt=edited on drive"}},
        LostReplyCase{"NeverArrived", [](FakeGoogle&, const std::string&) {}, false, {"new.txt=hello"}},
        LostReplyCase{"MovedHereThenEdited",
                      [](FakeGoogle& fake, const std::string& id) { fake.set_content(id, "edited on drive"); }, true,
                      {"moved.txt=edited on drive"}, true},
        // Another device took the note, edited it and deleted it: the version it replaced
        // must not come back.
        LostReplyCase{"MovedHereThenEditedAndTrashed",
                      [](FakeGoogle& fake, const std::string& id) {
                        fake.set_content(id, "edited on drive");
                        fake.trash(id);
                      },
                      true, {}, true},
        LostReplyCase{"MovedHereThenDeletedForGood", [](FakeGoogle& fake, const std::string& id) { fake.remove(id); },
                      true, {}, true}),
    [](const ::testing::TestParamInfo<LostReplyCase>& info) { return std::string(info.param.name); });

// The pass that fails offline still counts what waits, with a plan of its own: that plan
// must not take the deleted note out of the hash cache, which is how the next pass knows
// the note it finds on Drive is the one deleted here.
TEST(Recovery, AnUploadWhoseReplyWasLostThenDeletedHereWhileOfflineIsTrashedOnDrive) {
  PassWorld w(true);
  w.seed_drive({{"kept.txt", "kept"}});
  w.run_pass();
  w.write_note("new.txt", "hello");
  lose_requests(w, "POST", "/upload/drive/v3/files", true);
  w.run_pass();
  w.fake.clear_failures();
  ASSERT_EQ(w.drive_notes(), (std::vector<std::string>{"kept.txt=kept", "new.txt=hello"}));
  std::filesystem::remove(w.notes() / "new.txt");
  FailureScript offline;
  offline.drop_connection = true;
  w.fake.fail("", "/", offline, 1000);
  w.run_pass();
  ASSERT_NE(w.status().state, sync::SyncState::Synced);
  w.fake.clear_failures();
  w.run_pass();
  EXPECT_EQ(w.drive_notes(), std::vector<std::string>{"kept.txt=kept"});
  EXPECT_EQ(w.local_notes(), std::vector<std::string>{"kept.txt=kept"});
  EXPECT_EQ(w.status().state, sync::SyncState::Synced);
}

// A push carried out on Drive whose reply was lost, then Drive's copy changed before the
// next pass while the local note stays as pushed: the change was made on the pushed
// version, so it reaches the note as for any synced note. A push that never arrived is
// sent again.
using LostPushCase = LostReplyCase;

class LostPush : public ::testing::TestWithParam<LostPushCase> {};

TEST_P(LostPush, WhatDriveDidSinceReachesTheUnchangedNote) {
  const LostPushCase& c = GetParam();
  PassWorld w(true);
  w.seed_drive({});
  w.write_note("a.txt", "first version");
  w.run_pass();
  const std::string id = w.fake.find_by_name("a.txt")->id;
  w.write_note("a.txt", "mine");
  lose_requests(w, "PATCH", "/upload/drive/v3/files/", c.carried_out);
  w.run_pass();
  w.fake.clear_failures();
  ASSERT_EQ(w.db().pending_ops().value().size(), 1u);
  ASSERT_EQ(w.drive_notes(),
            (std::vector<std::string>{c.carried_out ? "a.txt=mine" : "a.txt=first version"}));
  c.on_drive(w.fake, id);
  w.run_pass();
  EXPECT_EQ(w.local_notes(), c.notes);
  EXPECT_EQ(w.drive_notes(), c.notes);
  EXPECT_TRUE(w.db().pending_ops().value().empty());
  EXPECT_EQ(w.status().state, sync::SyncState::Synced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostPush,
    ::testing::Values(
        LostPushCase{"EditedByAProgramThatDoesNotTag",
                     [](FakeGoogle& fake, const std::string& id) { fake.set_content(id, "edited on drive"); }, true,
                     {"a.txt=edited on drive"}},
        LostPushCase{"Trashed", [](FakeGoogle& fake, const std::string& id) { fake.trash(id); }, true, {}},
        LostPushCase{"NeverArrived", [](FakeGoogle&, const std::string&) {}, false, {"a.txt=mine"}}),
    [](const ::testing::TestParamInfo<LostPushCase>& info) { return std::string(info.param.name); });

// A push whose reply was lost, made by the pass that also took Drive's rename of the note:
// the last scan knew the note by its old name only. Deleted here before the next pass, the
// version on Drive is the one this device sent, not an edit made elsewhere, so the deletion
// reaches Drive instead of the version coming back.
TEST(Recovery, ALostPushOfANoteRenamedOnDriveInTheSamePassThenDeletedHereIsTrashedOnDrive) {
  PassWorld w(true);
  w.seed_drive({{"kept.txt", "kept"}});
  w.write_note("a.txt", "first version");
  w.run_pass();
  const std::string id = w.fake.find_by_name("a.txt")->id;
  w.fake.rename(id, "b.txt");
  w.write_note("a.txt", "mine");
  lose_requests(w, "PATCH", "/upload/drive/v3/files/", true);
  w.run_pass();
  w.fake.clear_failures();
  ASSERT_EQ(w.db().pending_ops().value().size(), 1u);
  ASSERT_EQ(w.drive_notes(), (std::vector<std::string>{"b.txt=mine", "kept.txt=kept"}));
  ASSERT_EQ(w.local_notes(), (std::vector<std::string>{"b.txt=mine", "kept.txt=kept"}));
  std::filesystem::remove(w.notes() / "b.txt");
  w.run_pass();
  EXPECT_EQ(w.local_notes(), std::vector<std::string>{"kept.txt=kept"});
  EXPECT_EQ(w.drive_notes(), std::vector<std::string>{"kept.txt=kept"});
  EXPECT_TRUE(w.db().pending_ops().value().empty());
  EXPECT_EQ(w.status().state, sync::SyncState::Synced);
}

// A push whose reply was lost, then pulled and edited by another device, then changed on
// Drive by a program that does not tag its uploads: the tags that program left behind still
// name the push as what the other device built on, so the push got there and was replaced
// with this device's version seen. The note follows Drive, with no conflict copy of it.
TEST(Recovery, ALostPushAnotherDeviceBuiltOnIsKnownThroughTagsLeftUnderAnUntaggedEdit) {
  PassWorld w(true);
  w.seed_drive({});
  w.write_note("a.txt", "first version");
  w.run_pass();
  const std::string id = w.fake.find_by_name("a.txt")->id;
  PassWorld other(w.fake, "Device B");
  other.run_pass();
  w.write_note("a.txt", "mine");
  lose_requests(w, "PATCH", "/upload/drive/v3/files/", true);
  w.run_pass();
  w.fake.clear_failures();
  ASSERT_EQ(w.db().pending_ops().value().size(), 1u);
  other.run_pass();
  ASSERT_EQ(other.local_notes(), std::vector<std::string>{"a.txt=mine"});
  other.write_note("a.txt", "theirs");
  other.run_pass();
  w.fake.set_content(id, "edited on drive");
  w.run_pass();
  EXPECT_EQ(w.local_notes(), std::vector<std::string>{"a.txt=edited on drive"});
  EXPECT_EQ(w.drive_notes(), std::vector<std::string>{"a.txt=edited on drive"});
  EXPECT_TRUE(w.db().pending_ops().value().empty());
  EXPECT_EQ(w.status().state, sync::SyncState::Synced);
}

}  // namespace
}  // namespace qmrx::testing

namespace qmrx::testing {
namespace {

// A note made and edited here while two passes died: the first after its upload reached
// Drive, the second before the edit's push did. Drive then holds this device's own upload,
// which is the base the edit and a later deletion were made on, not an edit made elsewhere.
TEST(Recovery, DrivesCopyOfThisDevicesOwnUploadIsTheBase) {
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  desk.seed_drive({{"keep.txt", "kept"}});
  desk.run_pass();
  laptop.run_pass();

  // A pass whose uploads are carried out without a reply, or never reach Drive.
  const auto pass_failing = [&](const std::string& method, bool carried_out) {
    FailureScript script;
    script.drop_reply = carried_out;
    script.drop_connection = !carried_out;
    desk.fake.fail(method, "/upload/drive/v3/files", script, 1000);
    desk.run_pass();
    desk.fake.clear_failures();
  };

  desk.write_note("a.txt", "first");
  pass_failing("POST", true);
  ASSERT_EQ(desk.drive_notes(), (std::vector<std::string>{"a.txt=first", "keep.txt=kept"}));
  ASSERT_EQ(desk.db().pending_ops().value().size(), 1u);

  desk.write_note("a.txt", "second");
  pass_failing("PATCH", false);
  ASSERT_EQ(desk.drive_notes(), (std::vector<std::string>{"a.txt=first", "keep.txt=kept"}));
  const auto entry = desk.db().entry_by_local_path("a.txt").value();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->base_sha256, sync::content_hashes("first").sha256);

  std::filesystem::remove(desk.notes() / "a.txt");
  desk.run_pass();
  laptop.run_pass();
  const std::vector<std::string> left{"keep.txt=kept"};
  for (PassWorld* device : {&desk, &laptop}) {
    EXPECT_EQ(device->local_notes(), left);
    EXPECT_TRUE(device->db().open_conflicts().value().empty());
    EXPECT_EQ(device->status().state, sync::SyncState::Synced);
  }
  EXPECT_EQ(desk.drive_notes(), left);
}

}  // namespace
}  // namespace qmrx::testing
