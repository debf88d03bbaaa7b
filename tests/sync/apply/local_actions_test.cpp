/*
 * Puts single plan items through the applier and checks what each leaves in a real notes folder,
 * in the entries and in the stats, with a fake Drive on the other side. A test sets up synced
 * notes or Drive items, changes one side, usually mirrors Drive's state, then applies an item
 * built by hand, so no planner takes part. The stats add up over a whole test, which is why totals
 * and changed paths after a loop cover all its cases in their order. Several tests keep two names
 * that differ in letter case alone, so they need a file system that tells case apart.
 */
#include <unistd.h>

#include "sync/apply/apply_fixture.h"

namespace qmrx::sync::applier_test {
namespace {

using LocalActions = ApplyTest;

// Gives the bare names of the files at any depth, so callers need not know how the Trash arranges
// its folders. A Trash that was never made yields an empty list, because the error code ends the
// walk instead of throwing.
std::vector<std::string> trash_contents(const stdfs::path& trash) {
  std::vector<std::string> found;
  std::error_code code;
  for (auto it = stdfs::recursive_directory_iterator(trash, code); !code && it != stdfs::recursive_directory_iterator();
       ++it) {
    if (it->is_regular_file()) found.push_back(it->path().filename().string());
  }
  // The walk has no defined order; sorting lets callers compare with a fixed list.
  std::sort(found.begin(), found.end());
  return found;
}

// Looks at files and folders at any depth. Without an error code here, a missing folder throws
// instead of passing as one without leftovers.
bool no_temp_names(const stdfs::path& folder) {
  for (const auto& item : stdfs::recursive_directory_iterator(folder)) {
    if (item.path().filename().string().starts_with(".qmrx-tmp-")) return false;
  }
  return true;
}

// --- CreateLocalFolder

TEST_F(LocalActions, CreateLocalFolderCases) {
  const std::string fresh = fake_.add_folder("fresh", root_);
  const std::string existing = fake_.add_folder("exists", root_);
  const std::string blocked = fake_.add_folder("blocked", root_);
  const std::string twin = fake_.add_folder("Twin", root_);
  const std::string unmirrored = fake_.add_folder("unmirrored", root_);
  const std::string other_case = fake_.add_folder("Docs", root_);
  // The folder "unmirrored" is left out on purpose: it differs from "fresh" in nothing else, and
  // that alone turns its outcome into NothingToDo.
  for (const auto& id : {fresh, existing, blocked, twin, other_case}) mirror(id);
  // Drive's name is "Docs". The folder here has no entry, yet its other letter case is enough to
  // stop a second folder from being made beside it; "twin" below is the same clash with a folder
  // that does have an entry.
  stdfs::create_directories(local("docs"));
  stdfs::create_directories(local("exists"));
  write_note("blocked", "a file");
  synced_folder("twin");

  struct Case {
    std::string id, path;
    ApplyOutcome outcome;
    bool folder_after;
  };
  const std::vector<Case> cases = {
      {fresh, "fresh", ApplyOutcome::Applied, true},
      {existing, "exists", ApplyOutcome::Applied, true},
      {blocked, "blocked", ApplyOutcome::NothingToDo, false},
      {twin, "Twin", ApplyOutcome::NothingToDo, false},
      {unmirrored, "unmirrored", ApplyOutcome::NothingToDo, false},
      {other_case, "Docs", ApplyOutcome::NothingToDo, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply(item(PlanAction::CreateLocalFolder, c.path, {}, c.id, true)), c.outcome) << c.path;
    EXPECT_EQ(stdfs::is_directory(local(c.path)), c.folder_after) << c.path;
  }
  EXPECT_EQ(read_note("blocked"), "a file");
  // "exists" was on disk beforehand, but adopting it is still reported as a change, just like
  // making "fresh".
  EXPECT_EQ(stats_.changed_paths, (std::vector<std::string>{"fresh", "exists"}));
  EXPECT_EQ(stats_.moved + stats_.downloaded, 0u);
}

TEST_F(LocalActions, DriveNamesThatWouldLeaveTheNotesFolderAreRefused) {
  // One name climbs out of the folder, one holds a colon, one is a device name reserved on
  // Windows, and one holds a control character. The hex escape in the last ends at the "n"; a
  // following letter from a to f would be read as part of it.
  for (const char* name : {"..", "a:b", "con", "bad\x01name"}) {
    const std::string id = fake_.add_folder(name, root_);
    mirror(id);
    auto result = apply(item(PlanAction::CreateLocalFolder, name, {}, id, true));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind, SyncErrorKind::Other);
  }
  // A parent without a local folder leaves the plan's path as it is.
  const std::string file = fake_.add_file("x.txt", fake_.add_folder("unknown", root_), "x");
  mirror(file);
  // Both paths end one level above the notes folder: in the second, "a/.." cancels out and the
  // next ".." climbs. The check for x.txt in dir_ below looks at just that place.
  for (const char* path : {"../x.txt", "a/../../x.txt"}) {
    auto result = apply(item(PlanAction::Download, path, {}, file));
    ASSERT_FALSE(result) << path;
  }
  EXPECT_FALSE(stdfs::exists(dir_ / "x.txt"));
  EXPECT_FALSE(stdfs::exists(dir_ / "a:b"));
  EXPECT_TRUE(stats_.changed_paths.empty());
}

TEST_F(LocalActions, BadIdsAndMissingFieldsAreItemErrors) {
  const Entry note = synced_file("n.txt", "n");
  // The update has no WHERE clause, which is enough while n.txt is the one entry. The copy in
  // `note` was taken before it and still holds the good id.
  ASSERT_TRUE(db().connection().execute_batch("UPDATE entries SET remote_id = 'a/../b'"));
  // In order: an id with path parts in it, a download without an id, a push given nothing but a
  // path, and a push whose entry has a bad id in the database.
  const std::vector<PlanItem> cases = {
      item(PlanAction::Download, "d.txt", {}, "../etc"),
      item(PlanAction::Download, "d.txt"),
      item(PlanAction::PushContent, "n.txt"),
      on(PlanAction::PushContent, note),
  };
  for (const auto& c : cases) {
    auto result = apply(c);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind, SyncErrorKind::Other) << c.path;
  }
  // A bad id has to be refused before it becomes part of a request path; an error that came back
  // from Drive would satisfy the checks above but not this one.
  for (const auto& request : fake_.requests()) EXPECT_EQ(request.path.find(".."), std::string::npos);
}

// --- MoveLocal

TEST_F(LocalActions, MoveLocalFollowsDrive) {
  const Entry work = synced_folder("work");
  const Entry note = synced_file("a.txt", "a");
  fake_.move(note.remote_id, work.remote_id);
  fake_.rename(note.remote_id, "b.txt");
  // Mirrored once, after both changes, so a single item has to carry the new folder and the new
  // name together; it also counts as one move in the stats.
  mirror(note.remote_id);
  auto moving = on(PlanAction::MoveLocal, note);
  moving.path = "work/b.txt";
  ASSERT_EQ(apply(moving), ApplyOutcome::Applied);
  EXPECT_EQ(read_note("work/b.txt"), "a");
  EXPECT_FALSE(exists("a.txt"));
  const auto moved = entry_of(note.uid);
  EXPECT_EQ(moved->local_path, "work/b.txt");
  EXPECT_EQ(moved->base_parent_id, work.remote_id);
  EXPECT_EQ(moved->base_name, "b.txt");
  EXPECT_EQ(stats_.moved, 1u);
  EXPECT_EQ(stats_.changed_paths, (std::vector<std::string>{"work/b.txt"}));
}

TEST_F(LocalActions, MoveLocalNeverReplacesAndChangesCaseInOneRename) {
  struct Case {
    std::string from, drive_name;
    std::vector<std::string> taken;  // other local files first
    std::string expected;
  };
  // Free names are sought without regard to letter case, counting from 2. For draft.txt, "x.txt"
  // is taken and "X (2).txt" blocks "x (2).txt", so the note ends at "x (3).txt". In the first
  // case the only holder of the name is the note itself, which must not count as being in its own
  // way.
  const std::vector<Case> cases = {
      {"idea.txt", "Idea.txt", {}, "Idea.txt"},
      {"plan.txt", "notes.txt", {"NOTES.txt"}, "notes (2).txt"},
      {"draft.txt", "x.txt", {"x.txt", "X (2).txt"}, "x (3).txt"},
      // An untracked case-twin holds exactly the new name: the move takes a free one.
      {"memo.txt", "Memo.txt", {"Memo.txt"}, "Memo (2).txt"},
  };
  for (const auto& c : cases) {
    // Each case stands for a cycle of its own, which lists the folder afresh.
    session_.folder_names.clear();
    for (const auto& other : c.taken) write_note(other, "other");
    const Entry note = synced_file(c.from, "mine");
    fake_.rename(note.remote_id, c.drive_name);
    mirror(note.remote_id);
    auto moving = on(PlanAction::MoveLocal, note);
    moving.path = c.drive_name;
    ASSERT_EQ(apply(moving), ApplyOutcome::Applied) << c.from;
    EXPECT_EQ(read_note(c.expected), "mine") << c.from;
    for (const auto& other : c.taken) EXPECT_EQ(read_note(other), "other") << other;
    EXPECT_EQ(entry_of(note.uid)->local_path, c.expected);
    // The entry keeps two names apart: for plan.txt the local path is "notes (2).txt" while the
    // base name is Drive's "notes.txt". The number given here is not recorded as Drive's name.
    EXPECT_EQ(entry_of(note.uid)->base_name, c.drive_name);
  }
  EXPECT_TRUE(no_temp_names(notes_));
}

TEST_F(LocalActions, MoveLocalOfAFolderCarriesItsEntries) {
  const Entry a = synced_folder("a");
  const Entry inner = synced_file("a/n.txt", "n", a.remote_id);
  const Entry b = synced_folder("b");
  fake_.move(a.remote_id, b.remote_id);
  mirror(a.remote_id);
  auto moving = on(PlanAction::MoveLocal, a);
  moving.path = "b/a";
  // The note inside has no item of its own. Renaming the folder carries the file along, and its
  // entry must change from "a/n.txt" to "b/a/n.txt" in the same step, or it would point at a file
  // that is no longer there.
  ASSERT_EQ(apply(moving), ApplyOutcome::Applied);
  EXPECT_EQ(read_note("b/a/n.txt"), "n");
  EXPECT_EQ(entry_of(inner.uid)->local_path, "b/a/n.txt");
  EXPECT_EQ(entry_of(a.uid)->base_parent_id, b.remote_id);
}

TEST_F(LocalActions, MoveLocalIntoAFolderRenamedInLetterCaseUsesItInsteadOfMakingATwin) {
  // The plan was made while the folders had their recorded names; the user has since
  // changed a letter case (or made an untracked twin) on a file system that tells case apart.
  struct Case {
    std::vector<std::string> folders;  // recorded, outermost first; the last is Drive's destination
    std::string renamed_from, renamed_to;
    std::string untracked_twin;
    std::string expected_parent;
  };
  const std::vector<Case> cases = {
      {{"Archive"}, "Archive", "aRCHIVE", "", "aRCHIVE"},
      {{"Old", "Old/2024"}, "Old", "oLD", "", "oLD/2024"},
      // The recorded spelling is still there: it wins over a twin.
      {{"Keep"}, "", "", "KEEP", "Keep"},
  };
  for (const auto& c : cases) {
    session_.folder_names.clear();
    std::optional<std::string> parent_id;
    // Each folder becomes the parent of the next, so the id left at the end is that of the
    // innermost one: for "Old", "Old/2024" it is the id of 2024.
    for (const auto& recorded : c.folders) parent_id = synced_folder(recorded, parent_id).remote_id;
    // The cases share one notes folder, so the moved folder's name includes the first folder of
    // its case to keep it from meeting an earlier one.
    const std::string name = "x y " + c.folders[0];
    const Entry folder = synced_folder(name);
    const Entry inner = synced_file(name + "/n.txt", "n", folder.remote_id);
    fake_.move(folder.remote_id, *parent_id);
    mirror(folder.remote_id);
    auto moving = on(PlanAction::MoveLocal, folder);
    moving.path = c.folders.back() + "/" + name;
    // Renamed on disk behind the entries' back: they still say "Old", and so does the planned path
    // "Old/2024/x y Old". The applier has to find "oLD" and end at "oLD/2024/x y Old".
    if (!c.renamed_from.empty()) stdfs::rename(local(c.renamed_from), local(c.renamed_to));
    if (!c.untracked_twin.empty()) stdfs::create_directories(local(c.untracked_twin));

    ASSERT_EQ(apply(moving), ApplyOutcome::Applied) << c.folders.back();
    const std::string expected = c.expected_parent + "/" + name;
    EXPECT_EQ(read_note(expected + "/n.txt"), "n") << c.folders.back();
    // Creating the missing parent from the planned path would bring the recorded spelling back as
    // a second folder beside the renamed one.
    if (!c.renamed_from.empty()) {
      EXPECT_FALSE(exists(c.renamed_from)) << "a case twin of " << c.renamed_to;
    }
    EXPECT_EQ(entry_of(folder.uid)->local_path, expected);
    EXPECT_EQ(entry_of(inner.uid)->local_path, expected + "/n.txt");
    EXPECT_EQ(stats_.changed_paths.back(), expected);
  }
}

TEST_F(LocalActions, MoveLocalNothingToDo) {
  const Entry note = synced_file("n.txt", "n");
  const std::string untracked = fake_.add_folder("untracked", root_);
  fake_.move(note.remote_id, untracked);
  mirror(note.remote_id);
  auto into_untracked = on(PlanAction::MoveLocal, note);
  into_untracked.path = "untracked/n.txt";
  // The destination exists on Drive but has no folder or entry here, so the note stays where it is
  // instead of the folder being made on the way.
  EXPECT_EQ(apply(into_untracked), ApplyOutcome::NothingToDo);

  const Entry gone = synced_file("gone.txt", "g");
  fake_.rename(gone.remote_id, "g2.txt");
  mirror(gone.remote_id);
  // With the file gone there is nothing to rename, and that is no error: the item gives
  // NothingToDo and the move is not counted.
  stdfs::remove(local("gone.txt"));
  auto moving = on(PlanAction::MoveLocal, gone);
  moving.path = "g2.txt";
  EXPECT_EQ(apply(moving), ApplyOutcome::NothingToDo);
  EXPECT_EQ(stats_.moved, 0u);
}

// --- Download and PullContent

TEST_F(LocalActions, DownloadWritesNewNotesAndNeverOverAnExistingName) {
  const Entry work = synced_folder("Work");
  const std::string fresh = fake_.add_file("n.txt", work.remote_id, "from drive", {{"qmrxDevice", "Other"}});
  const std::string twin = fake_.add_file("readme.txt", root_, "drive readme");
  const std::string trashed = fake_.add_file("t.txt", root_, "t");
  fake_.trash(trashed);
  write_note("README.txt", "local readme");
  // The plan's path still names the folder as Drive had it; the item lands where the
  // folder's entry is.
  ASSERT_TRUE(db().set_entry_local_path("Work", "work"));
  // Entry and disk now both say "work", while the planned path below still says "Work".
  stdfs::rename(local("Work"), local("work"));
  struct Case {
    std::string id, path;
    ApplyOutcome outcome;
  };
  const std::vector<Case> cases = {
      {fresh, "Work/n.txt", ApplyOutcome::Applied},
      // Its name held in another letter case: a numbered name beside it.
      {twin, "readme.txt", ApplyOutcome::Applied},
      {trashed, "t.txt", ApplyOutcome::NothingToDo},
  };
  for (const auto& c : cases) EXPECT_EQ(apply(item(PlanAction::Download, c.path, {}, c.id)), c.outcome) << c.path;
  EXPECT_EQ(read_note("work/n.txt"), "from drive");
  EXPECT_EQ(read_note("README.txt"), "local readme");
  EXPECT_EQ(read_note("readme (2).txt"), "drive readme");
  EXPECT_FALSE(exists("t.txt"));
  const auto entry = entry_at("work/n.txt");
  ASSERT_TRUE(entry);
  // The base hash is that of the text just written, so the note counts as unchanged until someone
  // edits it here.
  EXPECT_EQ(entry->base_sha256, sha256_hex("from drive"));
  EXPECT_EQ(entry->base_parent_id, work.remote_id);
  EXPECT_EQ(stats_.downloaded, 2u);
  EXPECT_EQ(stats_.changed_paths, (std::vector<std::string>{"work/n.txt", "readme (2).txt"}));
}

TEST_F(LocalActions, ItemsFromDriveLandOnlyInAFolderThatExistsWithExactlyItsName) {
  // The folder's entry went earlier in the cycle and its local letter case changed: the
  // plan's path names a folder that is not there, and making it would leave a twin.
  const std::string folder = fake_.add_folder("Work", root_);
  const std::string file = fake_.add_file("n.txt", folder, "from drive");
  const std::string sub = fake_.add_folder("sub", folder);
  for (const auto& id : {folder, file, sub}) mirror(id);
  // Unlike the move into a renamed folder above, no entry links "wORK" to Drive's folder. A match
  // in another letter case is then not enough, and neither item may be placed in it.
  stdfs::create_directories(local("wORK"));
  EXPECT_EQ(apply(item(PlanAction::Download, "Work/n.txt", {}, file)), ApplyOutcome::NothingToDo);
  EXPECT_EQ(apply(item(PlanAction::CreateLocalFolder, "Work/sub", {}, sub, true)), ApplyOutcome::NothingToDo);
  EXPECT_FALSE(stdfs::exists(local("Work")));
  EXPECT_TRUE(stdfs::is_empty(local("wORK")));
  EXPECT_TRUE(stats_.changed_paths.empty());
}

TEST_F(LocalActions, DownloadOfAMirroredFileTakesOneRequestUnlessDriveChangedSince) {
  const std::string steady = fake_.add_file("steady.txt", root_, "as listed");
  const std::string changed = fake_.add_file("changed.txt", root_, "as listed");
  mirror(steady);
  mirror(changed);
  fake_.set_content(changed, "changed since");
  fake_.clear_requests();
  ASSERT_EQ(apply(item(PlanAction::Download, "steady.txt", {}, steady)), ApplyOutcome::Applied);
  EXPECT_EQ(fake_.requests().size(), 1u);
  ASSERT_EQ(apply(item(PlanAction::Download, "changed.txt", {}, changed)), ApplyOutcome::Applied);
  // One request for steady.txt plus three for changed.txt.
  EXPECT_EQ(fake_.requests().size(), 4u);  // the stale bytes, then metadata and content
  EXPECT_EQ(read_note("changed.txt"), "changed since");
  // The base must describe the bytes that arrived. The mirrored checksum is still that of "as
  // listed" and would not match the note on disk.
  EXPECT_EQ(entry_at("changed.txt")->base_md5, md5_hex("changed since"));
  EXPECT_EQ(entry_at("steady.txt")->base_md5, md5_hex("as listed"));
}

TEST_F(LocalActions, DownloadFailuresLeaveNothingBehind) {
  // big.txt has nine bytes and fine.txt exactly eight, which is still allowed, so the failures of
  // fine.txt come from the scripts and not from its size.
  session_.max_file_bytes = 8;
  const std::string big = fake_.add_file("big.txt", root_, "123456789");
  const std::string fine = fake_.add_file("fine.txt", root_, "12345678");
  struct Case {
    std::string id, path;
    std::optional<FailureScript> media;
    std::string text;
  };
  const std::vector<Case> cases = {
      {big, "big.txt", std::nullopt, "file too large (9 bytes)"},
      {big, "big.txt", chunked(), "file too large"},
      {fine, "fine.txt", wrong_md5(), "checksum mismatch after downloading fine.txt"},
      {fine, "fine.txt", truncated(), ""},
  };
  for (const auto& c : cases) {
    fake_.clear_failures();
    // alt=media is how Drive is asked for a file's content, so the scripts limited to it leave
    // metadata requests alone.
    if (c.media) fake_.fail("GET", "/drive/v3/files/", *c.media, 5, c.text.starts_with("checksum") ? "" : "alt=media");
    auto result = apply(item(PlanAction::Download, c.path, {}, c.id));
    ASSERT_FALSE(result) << c.path;
    if (!c.text.empty()) {
      EXPECT_EQ(result.error().text, c.text);
    }
    EXPECT_FALSE(exists(c.path));
    EXPECT_FALSE(entry_at(c.path));
  }
  // Covers temporary files too, which the checks by name in the loop would miss.
  EXPECT_TRUE(stdfs::is_empty(notes_));
  EXPECT_EQ(stats_.downloaded, 0u);
}

TEST_F(LocalActions, PullContentReplacesOnlyWhatTheLastSyncSaw) {
  const Entry clean = synced_file("clean.txt", "old");
  const Entry edited = synced_file("edited.txt", "old");
  const Entry linked = synced_file("linked.txt", "old");
  for (const auto& e : {clean, edited, linked}) fake_.set_content(e.remote_id, "new from drive");
  write_note("edited.txt", "my edit");
  stdfs::remove(local("linked.txt"));
  write_note("elsewhere.txt", "old");
  // The link's target holds "old", exactly what the last sync saw, so comparing contents would not
  // stop the pull. It has to notice the link itself, or it would overwrite elsewhere.txt or
  // replace the link.
  stdfs::create_symlink(local("elsewhere.txt"), local("linked.txt"));

  EXPECT_EQ(apply(on(PlanAction::PullContent, clean)), ApplyOutcome::Applied);
  EXPECT_EQ(apply(on(PlanAction::PullContent, edited)), ApplyOutcome::NothingToDo);
  EXPECT_EQ(apply(on(PlanAction::PullContent, linked)), ApplyOutcome::NothingToDo);
  EXPECT_EQ(read_note("clean.txt"), "new from drive");
  EXPECT_EQ(read_note("edited.txt"), "my edit");
  EXPECT_EQ(read_note("elsewhere.txt"), "old");
  EXPECT_EQ(entry_of(clean.uid)->base_sha256, sha256_hex("new from drive"));
  // The base stays at the old text, so the edit still shows as a change against it.
  EXPECT_EQ(entry_of(edited.uid)->base_sha256, sha256_hex("old"));
  EXPECT_EQ(stats_.downloaded, 1u);
  EXPECT_EQ(stats_.changed_paths, (std::vector<std::string>{"clean.txt"}));
}

TEST_F(LocalActions, PullInterruptedMidBodyKeepsTheOldNote) {
  const Entry note = synced_file("n.txt", "old content");
  fake_.set_content(note.remote_id, std::string(4096, 'n'));
  fake_.fail("GET", "/drive/v3/files/", truncated(), 5, "alt=media");
  auto result = apply(on(PlanAction::PullContent, note));
  ASSERT_FALSE(result);
  // A connection that breaks off ends the whole pass, unlike the errors that concern one item.
  EXPECT_TRUE(result.error().ends_pass());
  EXPECT_EQ(read_note("n.txt"), "old content");
  EXPECT_TRUE(no_temp_names(notes_));
  // Had the base moved on to the new text, the old note would look like an edit made here.
  EXPECT_EQ(entry_of(note.uid)->base_sha256, sha256_hex("old content"));
}

// --- DeleteLocal

TEST_F(LocalActions, DeleteLocalOfNotes) {
  const Entry clean = synced_file("clean.txt", "c");
  const Entry edited = synced_file("edited.txt", "e");
  const Entry missing = synced_file("missing.txt", "m");
  write_note("edited.txt", "changed here");
  stdfs::remove(local("missing.txt"));
  EXPECT_EQ(apply(on(PlanAction::DeleteLocal, clean)), ApplyOutcome::Applied);
  // An edit made since the last sync outweighs Drive's deletion: the note and its entry both stay.
  EXPECT_EQ(apply(on(PlanAction::DeleteLocal, edited)), ApplyOutcome::NothingToDo);
  EXPECT_EQ(apply(on(PlanAction::DeleteLocal, missing)), ApplyOutcome::Applied);
  EXPECT_FALSE(exists("clean.txt"));
  EXPECT_EQ(read_note("edited.txt"), "changed here");
  EXPECT_TRUE(entry_of(edited.uid));
  EXPECT_FALSE(entry_of(clean.uid));
  EXPECT_EQ(trash_contents(session_.trash_dir), (std::vector<std::string>{"clean.txt"}));
  // clean.txt and missing.txt make two, although only the first had a file to move to the Trash;
  // for the other, dropping the entry completes the deletion.
  EXPECT_EQ(stats_.deleted_local, 2u);
  EXPECT_EQ(stats_.changed_paths, (std::vector<std::string>{"clean.txt", "missing.txt"}));
}

TEST_F(LocalActions, DeleteLocalOfFoldersNeverDeletesWhatTheScanDidNotSee) {
  struct Case {
    std::string folder;
    std::vector<std::string> files;
    bool folder_stays;
    bool tombstone;
    std::vector<std::string> trashed;
  };
  // Files that sync ignores do not hold a folder back and go to the Trash with it. A note without
  // an entry does hold it back, also with its extension in capitals.
  const std::vector<Case> cases = {
      {"empty", {}, false, true, {}},
      {"ignored", {"desktop.ini", "notes.txt~", ".git/config"}, false, true, {"config", "desktop.ini", "notes.txt~"}},
      {"real", {"keep.txt"}, true, false, {}},
      {"twin", {"Untracked.TXT"}, true, false, {}},
  };
  for (const auto& c : cases) {
    const Entry folder = synced_folder(c.folder);
    for (const auto& f : c.files) write_note(c.folder + "/" + f, "x");
    // Applied even where the folder stays on disk: its entry goes in all four cases, and just the
    // folders that really left are listed as changed paths.
    EXPECT_EQ(apply(on(PlanAction::DeleteLocal, folder)), ApplyOutcome::Applied) << c.folder;
    EXPECT_EQ(exists(c.folder), c.folder_stays) << c.folder;
    EXPECT_FALSE(entry_of(folder.uid)) << c.folder;
    for (const auto& f : c.files) {
      if (c.folder_stays) {
        EXPECT_EQ(read_note(c.folder + "/" + f), "x");
      }
    }
  }
  EXPECT_EQ(trash_contents(session_.trash_dir), (std::vector<std::string>{"config", "desktop.ini", "notes.txt~"}));
  EXPECT_EQ(stats_.deleted_local, 0u);
  EXPECT_EQ(stats_.changed_paths, (std::vector<std::string>{"empty", "ignored"}));
}

TEST_F(LocalActions, DeleteLocalNeverReachesThroughALink) {
  const Entry folder = synced_folder("f");
  const Entry note = synced_file("f/n.txt", "n", folder.remote_id);
  stdfs::create_directories(dir_ / "outside");
  // Same text as the synced note, so a comparison of contents through the link would find it
  // unchanged and let the deletion go ahead outside the notes folder.
  testing::write_file(dir_ / "outside" / "n.txt", "n");
  stdfs::remove_all(local("f"));
  stdfs::create_directory_symlink(dir_ / "outside", local("f"));
  auto result = apply(on(PlanAction::DeleteLocal, note));
  // A link in place of a parent folder is an error, not NothingToDo, and the entry is kept.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SyncErrorKind::Other);
  EXPECT_EQ(testing::read_file(dir_ / "outside" / "n.txt"), "n");
  EXPECT_TRUE(entry_of(note.uid));
}

}  // namespace
}  // namespace qmrx::sync::applier_test
