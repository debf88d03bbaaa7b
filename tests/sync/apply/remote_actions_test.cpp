#include <algorithm>
#include <functional>

#include "sync/apply/apply_fixture.h"

namespace qmrx::sync::applier_test {
namespace {

using RemoteActions = ApplyTest;

// --- MoveRemote

TEST_F(RemoteActions, MoveRemoteSendsOnlyTheParentsThatChange) {
  const Entry work = synced_folder("work");
  const Entry renamed = synced_file("a.txt", "a");
  const Entry moved = synced_file("b.txt", "b");
  // Local renames and moves, as the pass brought the entries up to date.
  ASSERT_TRUE(db().set_entry_local_path("a.txt", "a2.txt"));
  ASSERT_TRUE(db().set_entry_local_path("b.txt", "work/b.txt"));
  fake_.clear_requests();

  ASSERT_EQ(apply(on(PlanAction::MoveRemote, *entry_of(renamed.uid))), ApplyOutcome::Applied);
  ASSERT_EQ(apply(on(PlanAction::MoveRemote, *entry_of(moved.uid))), ApplyOutcome::Applied);
  auto patches = fake_.requests_to("/drive/v3/files/");
  std::erase_if(patches, [](const auto& request) { return request.method != "PATCH"; });
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_FALSE(patches[0].param("addParents") || patches[0].param("removeParents"));
  EXPECT_EQ(patches[0].body, R"({"name":"a2.txt"})");
  EXPECT_EQ(patches[1].param("addParents"), work.remote_id);
  EXPECT_EQ(patches[1].param("removeParents"), root_);
  EXPECT_EQ(fake_.file(moved.remote_id)->parents, (std::vector<std::string>{work.remote_id}));
  EXPECT_EQ(entry_of(renamed.uid)->base_name, "a2.txt");
  EXPECT_EQ(entry_of(moved.uid)->base_parent_id, work.remote_id);
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(stats_.moved, 2u);
  EXPECT_TRUE(stats_.changed_paths.empty());
}

// Known by its first parent, an item also in another folder would be known by that one
// once the move took the first away: the move leaves it in its new folder only.
TEST_F(RemoteActions, MoveRemoteOfAnItemInSeveralFoldersLeavesItInTheNewOneOnly) {
  const Entry work = synced_folder("work");
  const Entry other = synced_folder("other");
  const Entry note = synced_file("n.txt", "n");
  fake_.add_parent(note.remote_id, other.remote_id);
  fake_.trash(other.remote_id);
  ASSERT_TRUE(db().set_entry_local_path("n.txt", "work/n.txt"));
  ASSERT_EQ(apply(on(PlanAction::MoveRemote, *entry_of(note.uid))), ApplyOutcome::Applied);
  EXPECT_EQ(fake_.file(note.remote_id)->parents, (std::vector<std::string>{work.remote_id}));
  EXPECT_EQ(db().remote_item(note.remote_id).value()->parent_id, work.remote_id);
  EXPECT_TRUE(ops().empty());
}

TEST_F(RemoteActions, MoveRemoteRenamedElsewhereRecordsTheOtherName) {
  const Entry note = synced_file("a.txt", "a");
  fake_.rename(note.remote_id, "their name.txt");
  mirror(note.remote_id);
  ASSERT_TRUE(db().set_entry_local_path("a.txt", "mine.txt"));
  ASSERT_EQ(apply(on(PlanAction::MoveRemote, *entry_of(note.uid), ConflictKind::RenameRename)), ApplyOutcome::Applied);
  EXPECT_EQ(fake_.file(note.remote_id)->name, "mine.txt");
  const auto recorded = conflicts();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].kind, "rename_rename");
  EXPECT_EQ(recorded[0].path, "mine.txt");
  EXPECT_EQ(recorded[0].detail, "renamed differently on another device (to \"their name.txt\"); kept this device's name");
  EXPECT_EQ(recorded[0].device, "Other PC");
  EXPECT_EQ(stats_.moved, 1u);
  EXPECT_EQ(stats_.conflicts, 1u);
}

TEST_F(RemoteActions, MoveRemoteOfAnItemDriveNoLongerHas) {
  const Entry note = synced_file("a.txt", "a");
  ASSERT_TRUE(db().set_entry_local_path("a.txt", "b.txt"));
  fake_.remove(note.remote_id);
  EXPECT_EQ(apply(on(PlanAction::MoveRemote, *entry_of(note.uid))), ApplyOutcome::NothingToDo);
  EXPECT_TRUE(ops().empty());
  EXPECT_FALSE(db().remote_item(note.remote_id).value());
  EXPECT_EQ(entry_of(note.uid)->base_name, "a.txt");
}

// --- PushContent

TEST_F(RemoteActions, PushContentReplacesWhatTheLastSyncSaw) {
  const Entry note = synced_file("n.txt", "old");
  std::string content(8192, 'a');
  content[8191] = '\0';
  write_note("n.txt", content);
  ASSERT_EQ(apply(on(PlanAction::PushContent, note)), ApplyOutcome::Applied);
  const auto drive = fake_.file(note.remote_id);
  EXPECT_EQ(drive->content, content);
  EXPECT_EQ(drive->mime_type, "application/octet-stream");
  EXPECT_EQ(drive->app_properties.at("qmrxDevice"), "Test PC");
  const auto pushed = entry_of(note.uid);
  EXPECT_EQ(pushed->base_sha256, sha256_hex(content));
  EXPECT_EQ(pushed->base_md5, md5_hex(content));
  EXPECT_EQ(pushed->base_name, "n.txt");
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(stats_.uploaded, 1u);
  EXPECT_TRUE(stats_.changed_paths.empty());
  const auto upload = fake_.requests_to("/upload/drive/v3/files/").back();
  EXPECT_EQ(upload.method, "PATCH");
  // Tagged with what the edit was made on: the base's MD5 and the version Drive held it at;
  // the base itself carried no tags, so every ancestor slot is cleared.
  std::string no_ancestors;
  for (int i = 1; i <= 8; ++i) no_ancestors += "\"qmrxAncestor" + std::to_string(i) + "\":null,";
  const std::string metadata = R"({"appProperties":{)" + no_ancestors + R"("qmrxBaseMd5":")" + md5_hex("old") +
                               R"(","qmrxBaseVersion":"1","qmrxDevice":"Test PC","qmrxMd5":")" + md5_hex(content) +
                               R"("},"mimeType":"application/octet-stream"})";
  EXPECT_NE(upload.body.find(metadata), std::string::npos);
  // Drive keeps the properties the upload does not name.
  EXPECT_EQ(drive->app_properties.size(), 4u);
}

TEST_F(RemoteActions, PushContentNeverReplacesAnEditItHasNotSeen) {
  const Entry same = synced_file("same.txt", "s");
  const Entry changed_there = synced_file("there.txt", "t");
  const Entry trashed = synced_file("trashed.txt", "x");
  const Entry gone = synced_file("gone.txt", "g");
  write_note("there.txt", "mine");
  write_note("trashed.txt", "mine");
  write_note("gone.txt", "mine");
  fake_.set_content(changed_there.remote_id, "theirs");
  fake_.trash(trashed.remote_id);
  fake_.remove(gone.remote_id);
  fake_.clear_requests();
  for (const auto& e : {same, changed_there, trashed, gone}) {
    EXPECT_EQ(apply(on(PlanAction::PushContent, e)), ApplyOutcome::NothingToDo) << e.local_path;
  }
  EXPECT_EQ(fake_.file(changed_there.remote_id)->content, "theirs");
  EXPECT_TRUE(fake_.requests_to("/upload").empty());
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(db().remote_item(changed_there.remote_id).value()->md5, md5_hex("theirs"));
  EXPECT_FALSE(db().remote_item(gone.remote_id).value());
  EXPECT_EQ(stats_.uploaded, 0u);
}

// Trashed on Drive by another device while the content was on its way: the deletion did
// not see this edit, so the entry keeps its old base and the next plan keeps the edit.
TEST_F(RemoteActions, PushContentIntoANoteTrashedMeanwhileKeepsTheEditUnsynced) {
  const Entry note = synced_file("n.txt", "old");
  write_note("n.txt", "mine");
  FailureScript trash_meanwhile;
  trash_meanwhile.meanwhile = [this, id = note.remote_id] { fake_.trash(id); };
  fake_.fail("PATCH", "/upload/drive/v3/files/", trash_meanwhile, 1);
  EXPECT_EQ(apply(on(PlanAction::PushContent, note)), ApplyOutcome::Applied);
  EXPECT_EQ(entry_of(note.uid)->base_sha256, note.base_sha256);
  EXPECT_TRUE(db().remote_item(note.remote_id).value()->trashed);
  EXPECT_TRUE(ops().empty());
}

TEST_F(RemoteActions, PushContentFailuresLeaveTheEntryAndOnePendingRow) {
  struct Case {
    FailureScript script;
    SyncErrorKind kind;
  };
  const std::vector<Case> cases = {
      {status(404), SyncErrorKind::NotFound},
      {wrong_md5(), SyncErrorKind::Other},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db().connection().execute_batch("DELETE FROM pending_ops"));
    const Entry note = synced_file("n" + std::to_string(static_cast<int>(c.kind)) + ".txt", "old");
    write_note(note.local_path, "new");
    fake_.fail("PATCH", "/upload/drive/v3/files/", c.script);
    auto result = apply(on(PlanAction::PushContent, note));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(entry_of(note.uid)->base_sha256, sha256_hex("old"));
    const auto pending = ops();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].kind, "update");
    EXPECT_EQ(pending[0].attempts, 0);
  }
  EXPECT_EQ(stats_.uploaded, 0u);
}

TEST_F(RemoteActions, PushContentWithoutAChecksumInTheReplyWarnsAndCounts) {
  const Entry note = synced_file("n.txt", "old");
  write_note("n.txt", "new");
  fake_.fail("PATCH", "/upload/drive/v3/files/",
             status(200, R"({"id":")" + note.remote_id + R"(","name":"n.txt","mimeType":"text/plain"})"));
  ASSERT_EQ(apply(on(PlanAction::PushContent, note)), ApplyOutcome::Applied);
  EXPECT_EQ(entry_of(note.uid)->base_md5, md5_hex("new"));
  const auto log = db().recent_log(5).value();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].message, "checksum mismatch after uploading n.txt");
  EXPECT_EQ(log[0].level, "warn");
  EXPECT_EQ(stats_.uploaded, 1u);
}

// --- TrashRemote

TEST_F(RemoteActions, TrashRemoteForgetsWithALocalDeleteTombstone) {
  const Entry note = synced_file("n.txt", "n");
  const Entry folder = synced_folder("f");
  const Entry gone = synced_file("g.txt", "g");
  fake_.remove(gone.remote_id);
  for (const auto& e : {note, folder, gone}) {
    stdfs::remove_all(local(e.local_path));
    EXPECT_EQ(apply(on(PlanAction::TrashRemote, e)), ApplyOutcome::Applied) << e.local_path;
    EXPECT_FALSE(entry_of(e.uid));
  }
  EXPECT_TRUE(fake_.file(note.remote_id)->trashed);
  EXPECT_TRUE(fake_.file(folder.remote_id)->trashed);
  EXPECT_TRUE(db().remote_item(note.remote_id).value()->trashed);
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(stats_.deleted_remote, 3u);
}

// Edited on Drive after the plan read the changes: the edit is not trashed unseen.
TEST_F(RemoteActions, TrashRemoteOfANoteEditedOnDriveSinceThePlanLeavesIt) {
  const Entry note = synced_file("n.txt", "n");
  stdfs::remove(local("n.txt"));
  fake_.set_content(note.remote_id, "edited there");
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, note)), ApplyOutcome::NothingToDo);
  EXPECT_FALSE(fake_.file(note.remote_id)->trashed);
  EXPECT_TRUE(entry_of(note.uid));
  EXPECT_EQ(db().remote_item(note.remote_id).value()->md5, md5_hex("edited there"));
  EXPECT_TRUE(ops().empty());
}

TEST_F(RemoteActions, TrashRemoteOfAFolderWaitsForChildrenThePlanHasNotSeen) {
  const Entry folder = synced_folder("f");
  const Entry known = synced_file("f/known.txt", "k", folder.remote_id);
  const std::string added = fake_.add_file("added on drive.txt", folder.remote_id, "new");
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, folder)), ApplyOutcome::NothingToDo);
  EXPECT_FALSE(fake_.file(folder.remote_id)->trashed);
  EXPECT_TRUE(entry_of(folder.uid));
  EXPECT_TRUE(ops().empty());
  // A tracked note the plan deletes goes first; while it is still there (its trash was
  // refused or failed), so is the folder.
  fake_.trash(added);
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, folder)), ApplyOutcome::NothingToDo);
  EXPECT_FALSE(fake_.file(folder.remote_id)->trashed);
  // Once every child is gone, the folder goes.
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, known)), ApplyOutcome::Applied);
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, folder)), ApplyOutcome::Applied);
  EXPECT_TRUE(fake_.file(folder.remote_id)->trashed);
}

// A tracked note moved into the folder on Drive since the plan is not one the plan
// deleted with it: trashing the folder would trash that note unseen. One that is only
// also in the folder (a second parent) stays where it is tracked.
TEST_F(RemoteActions, TrashRemoteOfAFolderWaitsForATrackedNoteMovedIntoItOnDrive) {
  const Entry moved_in = synced_folder("moved in");
  const Entry moved = synced_file("moved.txt", "kept");
  fake_.move(moved.remote_id, moved_in.remote_id);
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, moved_in)), ApplyOutcome::NothingToDo);
  EXPECT_FALSE(fake_.file(moved_in.remote_id)->trashed);
  EXPECT_TRUE(entry_of(moved_in.uid));

  const Entry also_in = synced_folder("also in");
  const Entry shared = synced_file("shared.txt", "kept");
  fake_.add_parent(shared.remote_id, also_in.remote_id);
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, also_in)), ApplyOutcome::Applied);
  EXPECT_TRUE(fake_.file(also_in.remote_id)->trashed);
  EXPECT_FALSE(fake_.file(shared.remote_id)->trashed);
}

// Drive lets folders hold each other (an item given a second parent): the trash of such a
// folder lists each folder once and ends.
TEST_F(RemoteActions, TrashRemoteOfAFolderInALoopOfParentsListsEachFolderOnce) {
  const Entry outer = synced_folder("outer");
  const std::string inner = fake_.add_folder("inner", outer.remote_id);
  fake_.add_parent(outer.remote_id, inner);
  stdfs::remove(local("outer"));
  // A loop listed for ever fails here instead of hanging the test.
  FailureScript too_many;
  too_many.status = 500;
  too_many.after = 20;
  fake_.fail("GET", "/drive/v3/files", too_many, 1'000'000, "in+parents");
  fake_.clear_requests();
  const auto outcome = apply(on(PlanAction::TrashRemote, outer));
  ASSERT_TRUE(outcome) << outcome.error().text;
  const auto listings = std::ranges::count_if(fake_.requests_to("/drive/v3/files"), [](const auto& request) {
    return request.method == "GET" && request.raw_query.find("in+parents") != std::string::npos;
  });
  EXPECT_LE(listings, 4);
}

// Drive takes no condition on a trash: what another device sends between the check and
// the trash is found in the trash's aftermath and taken back out, and the entry stays so
// that the next plan meets it as a change against this deletion.
TEST_F(RemoteActions, TrashRemoteTakesBackANoteEditedBetweenTheCheckAndTheTrash) {
  const Entry note = synced_file("n.txt", "n");
  stdfs::remove(local("n.txt"));
  FailureScript edit_meanwhile;
  edit_meanwhile.meanwhile = [this, id = note.remote_id] { fake_.set_content(id, "edited there"); };
  fake_.fail("PATCH", "/drive/v3/files/", edit_meanwhile);
  fake_.clear_requests();
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, note)), ApplyOutcome::NothingToDo);
  EXPECT_FALSE(fake_.file(note.remote_id)->trashed);
  EXPECT_TRUE(entry_of(note.uid));
  const auto known = db().remote_item(note.remote_id).value();
  EXPECT_FALSE(known->trashed);
  EXPECT_EQ(known->md5, md5_hex("edited there"));
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(stats_.deleted_remote, 0u);
  // The check, the trash and the untrash: the trash's reply shows what it took.
  EXPECT_EQ(fake_.requests_to("/drive/v3/files/").size(), 3u);
}

TEST_F(RemoteActions, TrashRemoteTakesBackAFolderGivenAChildBetweenTheCheckAndTheTrash) {
  struct Case {
    std::string name;
    std::function<void(const std::string& folder, const Entry& elsewhere, const Entry& inside)> meanwhile;
  };
  const std::vector<Case> cases = {
      {"a new note", [this](const std::string& folder, const Entry&, const Entry&) {
         fake_.add_file("new there.txt", folder, "new");
       }},
      {"a new note in a sub-folder", [this](const std::string& folder, const Entry&, const Entry&) {
         const auto files = fake_.files();
         const auto sub = std::ranges::find_if(files, [&](const auto& file) {
           return file.is_folder() && std::ranges::find(file.parents, folder) != file.parents.end();
         });
         fake_.add_file("new deeper.txt", sub->id, "new");
       }},
      {"a tracked note moved in", [this](const std::string& folder, const Entry& elsewhere, const Entry&) {
         fake_.move(elsewhere.remote_id, folder);
       }},
      {"a child edited", [this](const std::string&, const Entry&, const Entry& inside) {
         fake_.set_content(inside.remote_id, "edited there");
       }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Entry folder = synced_folder("f" + std::to_string(i));
    const Entry inside = synced_file(folder.local_path + "/kept.txt", "kept", folder.remote_id);
    const Entry sub = synced_folder(folder.local_path + "/sub", folder.remote_id);
    const Entry elsewhere = synced_file("elsewhere" + std::to_string(i) + ".txt", "e");
    // What the plan deletes below the folder goes before it.
    fake_.trash(inside.remote_id);
    fake_.trash(sub.remote_id);
    FailureScript change_meanwhile;
    change_meanwhile.meanwhile = [&] { cases[i].meanwhile(folder.remote_id, elsewhere, inside); };
    fake_.fail("PATCH", "/drive/v3/files/" + folder.remote_id, change_meanwhile);
    fake_.clear_requests();
    EXPECT_EQ(apply(on(PlanAction::TrashRemote, folder)), ApplyOutcome::NothingToDo) << cases[i].name;
    EXPECT_FALSE(fake_.file(folder.remote_id)->trashed) << cases[i].name;
    EXPECT_FALSE(db().remote_item(folder.remote_id).value()->trashed) << cases[i].name;
    EXPECT_TRUE(entry_of(folder.uid)) << cases[i].name;
    EXPECT_TRUE(ops().empty()) << cases[i].name;
    // The check's listings of the folder and its sub-folder, the trash, the same two
    // listings after it, the untrash.
    EXPECT_EQ(fake_.requests().size(), 6u) << cases[i].name;
  }
  EXPECT_EQ(stats_.deleted_remote, 0u);
}

// What the trash took was all seen: one listing after it, and the folder stays trashed,
// children trashed before it included.
TEST_F(RemoteActions, TrashRemoteOfAFolderWithNothingNewSinceTheCheckStaysTrashed) {
  const Entry folder = synced_folder("f");
  const Entry gone = synced_file("f/gone.txt", "g", folder.remote_id);
  fake_.trash(gone.remote_id);
  fake_.add_file("long gone.txt", folder.remote_id, "old");
  fake_.trash(fake_.find_by_name("long gone.txt")->id);
  fake_.clear_requests();
  EXPECT_EQ(apply(on(PlanAction::TrashRemote, folder)), ApplyOutcome::Applied);
  EXPECT_TRUE(fake_.file(folder.remote_id)->trashed);
  EXPECT_FALSE(entry_of(folder.uid));
  EXPECT_EQ(fake_.requests().size(), 3u);
}

TEST_F(RemoteActions, TrashRemoteNetworkFailureLeavesOneTrashRow) {
  const Entry note = synced_file("n.txt", "n");
  fake_.fail("PATCH", "/drive/v3/files/", dropped(), 10);
  auto result = apply(on(PlanAction::TrashRemote, note));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SyncErrorKind::Network);
  const auto pending = ops();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, "trash");
  EXPECT_TRUE(entry_of(note.uid));
}

}  // namespace
}  // namespace qmrx::sync::applier_test
