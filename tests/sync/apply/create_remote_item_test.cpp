/*
 * Applies planned uploads and folder creates to a fake Drive and compares four traces of each: the
 * entry, the Drive item, the requests sent and the pending row. The id is taken from a pool before
 * the create is sent, and the pending row carries it, which is what lets a lost reply be matched
 * to its item. A parent folder has to be applied before its children, because they take their
 * parent id from its entry. A finished create leaves an entry and no pending row, while a failed
 * create request leaves the row and no entry.
 */
#include <nlohmann/json.hpp>

#include "sync/apply/apply_fixture.h"

namespace qmrx::sync::applier_test {
namespace {

using Create = ApplyTest;

TEST_F(Create, FileAndFolderAreCreatedUnderPreGeneratedIdsAndRecorded) {
  write_note("a.txt", "hello");
  stdfs::create_directories(local("work"));
  // The folder goes first because the upload into it needs the folder's entry to learn the
  // parent's Drive id.
  ASSERT_EQ(apply(item(PlanAction::CreateRemoteFolder, "work", {}, {}, true)), ApplyOutcome::Applied);
  // The quotes and non-ASCII characters must survive the trip into the request and back, and the
  // empty text tests a file of zero bytes.
  write_note("work/筆記 \"q\".txt", "");
  ASSERT_EQ(apply(item(PlanAction::Upload, "a.txt")), ApplyOutcome::Applied);
  ASSERT_EQ(apply(item(PlanAction::Upload, "work/筆記 \"q\".txt")), ApplyOutcome::Applied);

  const auto folder = entry_at("work");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, EntryKind::Folder);
  // A folder has no content, so one content field being set is enough to fail this.
  EXPECT_FALSE(folder->base_sha256 || folder->base_md5 || folder->base_size);
  EXPECT_EQ(folder->base_parent_id, root_);

  const auto note = entry_at("work/筆記 \"q\".txt");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->base_parent_id, folder->remote_id);
  EXPECT_EQ(note->base_name, "筆記 \"q\".txt");
  EXPECT_EQ(note->base_sha256, sha256_hex(""));
  // Zero is a recorded size here, unlike the folder's base_size, which is absent.
  EXPECT_EQ(note->base_size, 0);

  const auto drive = fake_.file(note->remote_id);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->app_properties.at("qmrxUid"), note->uid);
  EXPECT_EQ(drive->app_properties.at("qmrxDevice"), "Test PC");
  EXPECT_EQ(drive->app_properties.at("qmrxMd5"), md5_hex(""));
  EXPECT_EQ(drive->app_properties.at("qmrxBaseMd5"), "");  // a new file was made on nothing
  EXPECT_FALSE(drive->app_properties.contains("qmrxBaseVersion"));
  EXPECT_EQ(drive->mime_type, "text/plain");
  EXPECT_FALSE(fake_.file(folder->remote_id)->app_properties.contains("qmrxDevice"));
  // Counts the two files only; the folder create is not an upload.
  EXPECT_EQ(stats_.uploaded, 2u);
  EXPECT_TRUE(stats_.changed_paths.empty());
  EXPECT_TRUE(ops().empty());

  // One generateIds request served all three creates, its ids used in reply order.
  EXPECT_EQ(fake_.requests_to("/drive/v3/files/generateIds").size(), 1u);
  // A request asks for 50 ids and three creates took one each, which leaves 47.
  EXPECT_EQ(session_.id_pool.size(), 47u);
}

// Another device may trash or delete the folder after the plan read the changes: nothing
// is created in it, and the next plan sees it gone. A live folder is asked about once.
TEST_F(Create, NothingIsCreatedInAFolderTrashedOrDeletedSinceThePlan) {
  const Entry live = synced_folder("live");
  const Entry trashed = synced_folder("trashed");
  const Entry gone = synced_folder("gone");
  // The two ways a folder can vanish: a trashed one can still be read and says so, a removed one
  // is no longer there to read.
  fake_.trash(trashed.remote_id);
  fake_.remove(gone.remote_id);
  for (const auto* name : {"live/a.txt", "live/b.txt", "trashed/a.txt", "gone/a.txt"}) write_note(name, "text");
  stdfs::create_directories(local("trashed/sub"));
  // Drops the requests made by the setup, so that the counts below belong to the applies alone.
  fake_.clear_requests();

  EXPECT_EQ(apply(item(PlanAction::Upload, "live/a.txt")), ApplyOutcome::Applied);
  EXPECT_EQ(apply(item(PlanAction::Upload, "live/b.txt")), ApplyOutcome::Applied);
  EXPECT_EQ(fake_.requests_to("/drive/v3/files/" + live.remote_id).size(), 1u);
  EXPECT_EQ(apply(item(PlanAction::Upload, "trashed/a.txt")), ApplyOutcome::NothingToDo);
  EXPECT_EQ(apply(item(PlanAction::CreateRemoteFolder, "trashed/sub", {}, {}, true)), ApplyOutcome::NothingToDo);
  EXPECT_EQ(apply(item(PlanAction::Upload, "gone/a.txt")), ApplyOutcome::NothingToDo);
  EXPECT_FALSE(entry_at("trashed/a.txt"));
  EXPECT_FALSE(entry_at("trashed/sub"));
  EXPECT_FALSE(entry_at("gone/a.txt"));
  // The test does not refresh the mirror after the trash and the removal, so apply itself brought
  // these rows up to date: the trashed folder's row is marked and the deleted folder's row is
  // gone.
  EXPECT_TRUE(db().remote_item(trashed.remote_id).value()->trashed);
  EXPECT_FALSE(db().remote_item(gone.remote_id).value());
  // Both uploads went to the live folder; the refused items did not get as far as sending content.
  EXPECT_EQ(fake_.requests_to("/upload").size(), 2u);
  EXPECT_TRUE(ops().empty());
}

// Trashed between the check of the folder and the create: Drive makes the item in the
// trash with its folder, and the deletion never saw it. Nothing is recorded as synced, so
// the next plan keeps the note and the folder as local work; later creates there ask again.
TEST_F(Create, AnItemMadeInAFolderTrashedMeanwhileStaysLocalWork) {
  const Entry folder = synced_folder("f");
  write_note("f/a.txt", "text");
  write_note("f/b.txt", "text");
  stdfs::create_directories(local("f/sub"));
  // This is the one upload that counts in the total at the end. It also means the folder has
  // already been asked about and found live when the next create starts.
  ASSERT_EQ(apply(item(PlanAction::Upload, "f/a.txt")), ApplyOutcome::Applied);
  FailureScript trash_meanwhile;
  // The hook trashes the folder during the create request itself, after the check of the folder
  // has passed. The id is captured by value.
  trash_meanwhile.meanwhile = [this, id = folder.remote_id] { fake_.trash(id); };
  fake_.fail("POST", "/upload/drive/v3/files", trash_meanwhile);
  // Files are created through the upload endpoint and folders through the metadata endpoint, so
  // each needs its own script.
  fake_.fail("POST", "/drive/v3/files", trash_meanwhile, 1, "fields");

  EXPECT_EQ(apply(item(PlanAction::Upload, "f/b.txt")), ApplyOutcome::NothingToDo);
  // Restoring the folder lets the next create pass the check and reach its request, where the hook
  // trashes the folder again. Left in the trash, the check would stop it first and no item for
  // f/sub would be made.
  fake_.untrash(folder.remote_id);
  EXPECT_EQ(apply(item(PlanAction::CreateRemoteFolder, "f/sub", {}, {}, true)), ApplyOutcome::NothingToDo);
  for (const auto* path : {"f/b.txt", "f/sub"}) {
    EXPECT_FALSE(entry_at(path)) << path;
    const auto made = fake_.find_by_name(notes::path_file_name(path));
    ASSERT_TRUE(made) << path;
    // The mirror knows the item as trashed although no entry was written for it.
    EXPECT_TRUE(db().remote_item(made->id).value()->trashed) << path;
  }
  EXPECT_EQ(stats_.uploaded, 1u);
  // Both creates ended with a known result, so their pending rows are settled even though nothing
  // was synced.
  EXPECT_TRUE(ops().empty());
}

TEST_F(Create, FolderBodyIsCompactWithSortedKeys) {
  stdfs::create_directories(local("w"));
  ASSERT_EQ(apply(item(PlanAction::CreateRemoteFolder, "w", {}, {}, true)), ApplyOutcome::Applied);
  const auto posts = fake_.requests_to("/drive/v3/files");
  // The create is the last request; the list can also hold the earlier generateIds request, whose
  // path starts the same way.
  const auto& post = posts.back();
  ASSERT_EQ(post.method, "POST");
  const auto folder = entry_at("w");
  // nlohmann::json keeps object keys sorted, and dump() without an indent writes no spaces.
  // Parsing and dumping therefore gives the compact sorted form, and a body equal to it was
  // already in that form.
  const std::string expected = nlohmann::json::parse(post.body).dump();
  EXPECT_EQ(post.body, expected);
  // The uid is the only app property of a folder, and "appProperties" sorts before "id", so the
  // body must open exactly like this.
  EXPECT_TRUE(post.body.starts_with("{\"appProperties\":{\"qmrxUid\":\"" + folder->uid + "\"},\"id\":"));
}

TEST_F(Create, NothingToDoLeavesNoTrace) {
  // The limit is inclusive: with 4 bytes allowed, "1234" is uploaded and "12345" is not.
  session_.max_file_bytes = 4;
  write_note("exact.txt", "1234");
  write_note("over.txt", "12345");
  write_note("orphan/n.txt", "x");  // the folder has no entry yet
  write_note("file-not-folder", "x");
  synced_file("known.txt", "k");
  fake_.clear_requests();
  struct Case {
    PlanItem item;
    ApplyOutcome outcome;
  };
  // KNOWN.txt differs from the synced known.txt only in case, and file-not-folder is a file where
  // the plan expects a folder. Only exact.txt may go through, so the single upload request counted
  // below is its own.
  const std::vector<Case> cases = {
      {item(PlanAction::Upload, "over.txt"), ApplyOutcome::NothingToDo},
      {item(PlanAction::Upload, "missing.txt"), ApplyOutcome::NothingToDo},
      {item(PlanAction::Upload, "orphan/n.txt"), ApplyOutcome::NothingToDo},
      {item(PlanAction::Upload, "KNOWN.txt"), ApplyOutcome::NothingToDo},
      {item(PlanAction::CreateRemoteFolder, "file-not-folder", {}, {}, true), ApplyOutcome::NothingToDo},
      {item(PlanAction::CreateRemoteFolder, "gone", {}, {}, true), ApplyOutcome::NothingToDo},
      {item(PlanAction::Upload, "exact.txt"), ApplyOutcome::Applied},
  };
  for (const auto& c : cases) EXPECT_EQ(apply(c.item), c.outcome) << c.item.path;
  EXPECT_EQ(fake_.requests_to("/upload/drive/v3/files").size(), 1u);
  EXPECT_EQ(stats_.uploaded, 1u);
}

TEST_F(Create, LinkedFileIsNeverFollowed) {
  write_note("secret", "outside");
  // The target is an ordinary readable note, so following the link would have produced a normal
  // upload.
  stdfs::create_symlink(local("secret"), local("link.txt"));
  EXPECT_EQ(apply(item(PlanAction::Upload, "link.txt")), ApplyOutcome::NothingToDo);
  stdfs::create_directories(dir_ / "elsewhere");
  testing::write_file(dir_ / "elsewhere" / "n.txt", "outside");
  // Here the note itself is a regular file and the link is its parent folder.
  stdfs::create_directory_symlink(dir_ / "elsewhere", local("linked"));
  EXPECT_EQ(apply(item(PlanAction::Upload, "linked/n.txt")), ApplyOutcome::NothingToDo);
  EXPECT_TRUE(fake_.requests_to("/upload").empty());
}

TEST_F(Create, LostReplyIsCompletedWithTheItemTheFirstAttemptMade) {
  write_note("a.txt", "hello");
  // Drive makes the item and only the reply is lost, once. As the id was chosen beforehand, the
  // same item can be found again instead of a second one being made, which the count of one below
  // confirms.
  fake_.fail("POST", "/upload/drive/v3/files", lost_reply());
  ASSERT_EQ(apply(item(PlanAction::Upload, "a.txt")), ApplyOutcome::Applied);
  const auto made = fake_.files();
  ASSERT_EQ(std::count_if(made.begin(), made.end(), [](const auto& f) { return f.name == "a.txt"; }), 1);
  const auto note = entry_at("a.txt");
  ASSERT_TRUE(note);
  EXPECT_EQ(fake_.file(note->remote_id)->app_properties.at("qmrxUid"), note->uid);
  EXPECT_EQ(note->base_md5, md5_hex("hello"));
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(stats_.uploaded, 1u);
}

TEST_F(Create, EveryReplyLostLeavesThePendingRowTheNextPassRecoversBy) {
  write_note("a.txt", "hello");
  // Enough lost replies to outlast the retries within one apply.
  fake_.fail("POST", "/upload/drive/v3/files", lost_reply(), 10);
  auto result = apply(item(PlanAction::Upload, "a.txt"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SyncErrorKind::Network);
  const auto pending = ops();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, "create_file");
  // The row counts the whole apply as one attempt, however many requests it sent.
  EXPECT_EQ(pending[0].attempts, 1);
  ASSERT_TRUE(pending[0].remote_id);
  // Drive holds exactly one item, under the id and uid the row carries.
  const auto drive = fake_.file(*pending[0].remote_id);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->app_properties.at("qmrxUid"), pending[0].uid);
  // With no entry, the pending row is the only local record that ties the note to the item in
  // Drive.
  EXPECT_FALSE(entry_at("a.txt"));
}

TEST_F(Create, RefusalsAndBrokenRepliesAreRecordedOnThePendingRow) {
  write_note("a.txt", "hello");
  struct Case {
    FailureScript script;
    SyncErrorKind kind;
    std::string last_error_start;
  };
  // One case is a refusal by Drive, the other a reply that cannot be parsed. Both keep the row and
  // store the reason with a prefix for its kind.
  const std::vector<Case> cases = {
      {status(403), SyncErrorKind::Forbidden, "forbidden: "},
      {bad_json(), SyncErrorKind::DriveOther, "bad JSON from Drive: "},
  };
  for (const auto& c : cases) {
    // Removes the row left by the case before, so that the single row found below belongs to this
    // case.
    ASSERT_TRUE(db().connection().execute_batch("DELETE FROM pending_ops"));
    fake_.fail("POST", "/upload/drive/v3/files", c.script);
    auto result = apply(item(PlanAction::Upload, "a.txt"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    const auto pending = ops();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].attempts, 1);
    EXPECT_TRUE(pending[0].last_error.value_or("").starts_with(c.last_error_start)) << *pending[0].last_error;
    EXPECT_FALSE(entry_at("a.txt"));
  }
}

TEST_F(Create, ChecksumOtherThanTheBytesSentIsAnErrorNeverSynced) {
  write_note("a.txt", "hello");
  // The reply arrives, but its checksum is not that of "hello". Recording it would give the entry
  // a base that differs from the note, so the upload counts as failed.
  fake_.fail("POST", "/upload/drive/v3/files", wrong_md5());
  auto result = apply(item(PlanAction::Upload, "a.txt"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SyncErrorKind::Other);
  EXPECT_EQ(result.error().text, "checksum mismatch after uploading a.txt");
  EXPECT_FALSE(entry_at("a.txt"));
  EXPECT_EQ(ops().size(), 1u);  // the next pass settles the item by its id
  EXPECT_EQ(stats_.uploaded, 0u);
}

TEST_F(Create, IdPoolRefillsEveryFiftyAndSurvivesFailures) {
  // A reply without ids: no row, and the next create asks again.
  fake_.fail("GET", "/drive/v3/files/generateIds", status(200, R"({"ids":[]})"));
  write_note("a.txt", "a");
  auto refused = apply(item(PlanAction::Upload, "a.txt"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SyncErrorKind::DriveOther);
  EXPECT_EQ(refused.error().text, "generateIds returned no ids");
  EXPECT_TRUE(ops().empty());
  EXPECT_TRUE(session_.id_pool.empty());

  // One more than a batch. The pool is empty at the start, so the first note fetches 50 ids and
  // the fifty-first fetches again; with the empty reply above that makes three requests.
  for (int i = 0; i < 51; ++i) write_note("n" + std::to_string(i) + ".txt", "x");
  for (int i = 0; i < 51; ++i) ASSERT_EQ(apply(item(PlanAction::Upload, "n" + std::to_string(i) + ".txt")), ApplyOutcome::Applied);
  const auto asks = fake_.requests_to("/drive/v3/files/generateIds");
  ASSERT_EQ(asks.size(), 3u);  // the empty one, then one per fifty
  EXPECT_EQ(asks[1].param("count"), "50");
  // Pins the order of the parameters as well as their values.
  EXPECT_EQ(asks[1].raw_query, "count=50&space=drive&type=files");
}

}  // namespace
}  // namespace qmrx::sync::applier_test
