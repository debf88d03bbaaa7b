/*
 * Applies single planned items against a fake Drive and checks that a note changed on both sides
 * survives twice: the local text keeps its path, and the Drive text goes to a conflict-named file
 * beside it. A test sets up a synced note or a mirrored Drive item, changes the two sides, and
 * then calls apply. The outcome is read back from the folder, the entry, the conflict records and
 * the counters, which have to agree with each other. The later tests cover a folder renamed after
 * planning, a copy that already exists, and downloads that yield nothing.
 */
#include "sync/apply/apply_fixture.h"

namespace qmrx::sync::applier_test {
namespace {

using ConflictCopy = ApplyTest;

// Returns bare names, without descending into subfolders. Directory iteration has no defined
// order, so the sort is what lets tests compare whole lists and pick the copy by index.
std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : stdfs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ConflictCopy, EditEditKeepsBothVersions) {
  const Entry work = synced_folder("work");
  const Entry note = synced_file("work/ideas.txt", "base", work.remote_id);
  write_note("work/ideas.txt", "mine");
  fake_.set_content(note.remote_id, "theirs");
  ASSERT_EQ(apply(on(PlanAction::ConflictCopy, note, ConflictKind::EditEdit)), ApplyOutcome::Applied);

  // In the sorted list '.' comes before '_', so names[0] is ideas.txt and names[1] is
  // ideas_conflict_..., the copy.
  const auto names = names_in(local("work"));
  ASSERT_EQ(names.size(), 2u);
  const std::string copy = "work/" + names[1];
  EXPECT_TRUE(names[1].starts_with("ideas_conflict_Other-PC_")) << names[1];
  EXPECT_EQ(read_note("work/ideas.txt"), "mine");
  EXPECT_EQ(read_note(copy), "theirs");
  const auto updated = entry_of(note.uid);
  EXPECT_EQ(updated->local_path, "work/ideas.txt");
  // The base becomes the Drive text while the disk still says "mine", so the local text now stands
  // as an edit made on top of "theirs".
  EXPECT_EQ(updated->base_sha256, sha256_hex("theirs"));
  const auto recorded = conflicts();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].kind, "edit_edit");
  EXPECT_EQ(recorded[0].copy_path, copy);
  // The record keeps the device name with its space; in the file name above the same name appears
  // as Other-PC.
  EXPECT_EQ(recorded[0].device, "Other PC");
  EXPECT_EQ(recorded[0].detail, "changed on this device and on another device; both versions kept");
  EXPECT_EQ(stats_.conflicts, 1u);
  EXPECT_EQ(stats_.downloaded, 1u);
  EXPECT_EQ(stats_.changed_paths, (std::vector<std::string>{copy}));
  EXPECT_EQ(db().recent_log(1).value()[0].message,
            "conflict on work/ideas.txt: the other version was saved as " + copy);
}

TEST_F(ConflictCopy, FirstSyncTracksTheNoteAndNamesTheCloud) {
  const std::string id = fake_.add_file("readme", root_, "drive text");
  mirror(id);
  write_note("readme", "local text");
  // No entry exists yet, so the item has an empty uid and finds the Drive side through the remote
  // id alone.
  ASSERT_EQ(apply(item(PlanAction::ConflictCopy, "readme", {}, id, false, ConflictKind::FirstSync)),
            ApplyOutcome::Applied);
  const auto entry = entry_at("readme");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->remote_id, id);
  EXPECT_EQ(entry->base_sha256, sha256_hex("drive text"));
  EXPECT_EQ(read_note("readme"), "local text");
  // The name has no extension, so the suffix goes at its very end, and "cloud" takes the place a
  // device name has in the edit-edit case.
  EXPECT_TRUE(conflicts()[0].copy_path->starts_with("readme_conflict_cloud_"));
  EXPECT_EQ(conflicts()[0].kind, "first_sync");
}

TEST_F(ConflictCopy, TheCopyFollowsAFolderRenamedEarlierInTheCycle) {
  // The plan saw "Work"; a case-only rename earlier in the cycle made it "work".
  const Entry work = synced_folder("Work");
  const Entry note = synced_file("Work/ideas.txt", "base", work.remote_id);
  write_note("Work/ideas.txt", "mine");
  fake_.set_content(note.remote_id, "theirs");
  const std::string untracked = fake_.add_file("todo.txt", work.remote_id, "drive todo");
  mirror(untracked);
  write_note("Work/todo.txt", "local todo");
  // Built before the rename below, from the entry as it stood under "Work".
  PlanItem tracked = on(PlanAction::ConflictCopy, note, ConflictKind::EditEdit);
  // The database path and the folder on disk change together, as a finished rename would leave
  // them. The tracked note is then found through its entry, not through the path in the plan.
  ASSERT_TRUE(db().set_entry_local_path("Work", "work"));
  stdfs::rename(local("Work"), local("work"));

  ASSERT_EQ(apply(tracked), ApplyOutcome::Applied);
  EXPECT_EQ(conflicts()[0].path, "work/ideas.txt");
  EXPECT_TRUE(conflicts()[0].copy_path->starts_with("work/ideas_conflict_")) << *conflicts()[0].copy_path;
  // An untracked note no longer where the plan saw it waits for the next plan.
  EXPECT_EQ(apply(item(PlanAction::ConflictCopy, "Work/todo.txt", {}, untracked, false, ConflictKind::FirstSync)),
            ApplyOutcome::NothingToDo);
  // On a case-sensitive file system this shows that neither apply made the old folder again.
  EXPECT_FALSE(stdfs::exists(local("Work")));
  EXPECT_EQ(names_in(local("work")).size(), 3u);
}

TEST_F(ConflictCopy, ACopyLeftByAFailedBookkeepingStepIsReused) {
  const Entry note = synced_file("n.txt", "base");
  write_note("n.txt", "mine");
  fake_.set_content(note.remote_id, "theirs");
  // A copy with the other version's bytes already stands beside the note, as a pass whose
  // transaction failed after the copy left it; an unrelated copy does not count.
  write_note("n_conflict_Other-PC_20250101_000000.txt", "theirs");
  // This name fits the pattern as well as the one above; only the bytes tell them apart, so reuse
  // has to compare content.
  write_note("n_conflict_Other-PC_20240101_000000.txt", "older");
  ASSERT_EQ(apply(on(PlanAction::ConflictCopy, note, ConflictKind::EditEdit)), ApplyOutcome::Applied);
  // The note and the two copies planted above make three; a fourth file would mean the Drive text
  // was saved again.
  EXPECT_EQ(names_in(notes_).size(), 3u);
  EXPECT_EQ(conflicts()[0].copy_path, "n_conflict_Other-PC_20250101_000000.txt");
}

TEST_F(ConflictCopy, GoneOrFailedDownloadsRecordNothing) {
  const Entry trashed = synced_file("t.txt", "t");
  const Entry failing = synced_file("f.txt", "f");
  fake_.trash(trashed.remote_id);
  EXPECT_EQ(apply(on(PlanAction::ConflictCopy, trashed)), ApplyOutcome::NothingToDo);
  // In the Drive API alt=media asks for a file's bytes instead of its metadata, so the refusal is
  // aimed at the download.
  fake_.fail("GET", "/drive/v3/files/", status(403), 1, "alt=media");
  auto result = apply(on(PlanAction::ConflictCopy, failing));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SyncErrorKind::Forbidden);
  EXPECT_TRUE(conflicts().empty());
  EXPECT_EQ(names_in(notes_), (std::vector<std::string>{"f.txt", "t.txt"}));
  EXPECT_EQ(stats_.conflicts + stats_.downloaded, 0u);
}

}  // namespace
}  // namespace qmrx::sync::applier_test
