// The reconcile rules case by case: each row of the decision tables, the edge cases that
// matter, and the mended faults, each with the plan it must give.

#include <gtest/gtest.h>

#include <functional>

#include "planner_fixture.h"

namespace qmrx::sync::testing {
namespace {

using Items = std::vector<std::string>;

// One row of the table. Rows are filled by position, so a row that expects warnings must spell out
// both deletion counts first, which is why some read 0, 0 before their warnings. A row that stops
// after the expected items still asserts zero deletions and no warnings.
struct Case {
  const char* name;
  // Fills inputs that start empty for each row. The order of calls matters where a row goes on to
  // change remote.back(), which must be the Drive item added last.
  std::function<void(PlannerInputs&)> setup;
  // The whole plan in order, one string per item: the action, the path it acts on, then the reason
  // if there is one. An extra, missing or reordered item fails the row.
  Items expected;
  // Counts deleted files, not delete items. NestedFoldersDeletedOnDrive expects four DeleteLocal
  // items but a count of 2, because two of them are folders.
  std::uint64_t local_deletions = 0;
  std::uint64_t remote_deletions = 0;
  // Compared in full and in order, so the empty default asserts that the plan stays silent.
  std::vector<std::string> warnings = {};
};

// Rows put sizes on both sides of this value: 100 still counts as small enough, 101 is too large.
// Rows that test the size of a Drive file must also set scan.max_file_bytes to it.
constexpr std::uint64_t kLimit = 100;

// Builds the scan entry of a file one byte over the limit. The flag is set by hand since no real
// scan runs here, and no content is given, so the rules have nothing to compare with the agreed
// state.
LocalEntry too_large(const std::string& path) {
  LocalEntry l;
  l.path = path;
  l.size = kLimit + 1;
  l.too_large = true;
  return l;
}

// Built on the first call and kept for the whole run. The rows are grouped by what is known of an
// item: tracked, moved, untracked, unreadable, or refused. Within a setup, an item missing from
// the local or the Drive side means it is gone there.
const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = {
      // ---- tracked files ----
      {"NothingChanged",
       [](PlannerInputs& in) {
         // The last argument of a nested item is its parent's Drive id, not a path: docs/a.txt
         // hangs under "F", the id of docs.
         in.synced_folder("f", "docs", "F");
         in.synced_file("a", "docs/a.txt", "A", "one", "F");
         in.synced_file("b", "b.txt", "B", "two");
       },
       {}},
      {"FileGoneOnBothSides",
       [](PlannerInputs& in) { in.tracked_file("a", "a.txt", "A", "one"); },
       {"Forget a.txt"}},
      {"FileDeletedLocallyUnchangedOnDrive",
       [](PlannerInputs& in) {
         // With no local_file call the note is gone here, while Drive still holds the agreed
         // content "one". Only because Drive is unchanged may the deletion be carried over.
         in.tracked_file("a", "a.txt", "A", "one");
         in.drive_file("A", "a.txt", "one");
       },
       {"TrashRemote a.txt"},
       0,
       1},
      {"FileDeletedLocallyEditedOnDrive",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         // Drive has both a new name and new content at version 2. The edit outweighs the
         // deletion, so nothing is trashed, and the item carries Drive's current name rather than
         // the tracked path.
         in.drive_file("A", "renamed.txt", "edited", PlannerInputs::kRoot, 2);
       },
       {"Forget renamed.txt delete_local_edit_remote"}},
      {"FileDeletedOnDriveUnchangedLocally",
       [](PlannerInputs& in) {
         // The mirror of the deletion above: no Drive item exists, and the local content still
         // equals the agreed "one", so the local copy may go.
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "one");
       },
       {"DeleteLocal a.txt"},
       1},
      {"FileTrashedOnDriveUnchangedLocally",
       [](PlannerInputs& in) {
         in.synced_file("a", "a.txt", "A", "one");
         // Marks the item synced_file has just added. A trashed item must give the same plan as
         // one missing from Drive altogether.
         in.remote.back().trashed = true;
       },
       {"DeleteLocal a.txt"},
       1},
      // Grown past the limit since it was agreed: kept, and settled in one step.
      {"TooLargeFileDeletedOnDrive",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         // An oversized copy cannot be shown to equal the agreed content, so it is treated as a
         // local edit. DeleteLocal here would destroy what may be the only copy.
         in.scan.add(too_large("a.txt"));
       },
       {"Forget a.txt edit_local_delete_remote"}},
      {"FileDeletedOnDriveEditedLocally",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         // The local edit outweighs the deletion on Drive: the entry is dropped, the file stays,
         // and no deletion is counted.
         in.local_file("a.txt", "edited");
       },
       {"Forget a.txt edit_local_delete_remote"}},
      {"FileEditedOnDrive",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "one");
         in.drive_file("A", "a.txt", "two", PlannerInputs::kRoot, 2);
       },
       {"PullContent a.txt"}},
      {"FileEditedLocally",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "two");
         in.drive_file("A", "a.txt", "one");
       },
       {"PushContent a.txt"}},
      {"FileEditedToTheSameContentOnBothSides",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "two");
         // Both sides moved from "one" to "two" on their own. The contents agree, so nothing is
         // transferred or copied, and only the agreed state has to be brought up to date.
         in.drive_file("A", "a.txt", "two", PlannerInputs::kRoot, 2);
       },
       {"Rebase a.txt"}},
      {"FileEditedDifferentlyOnBothSides",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "two");
         in.drive_file("A", "a.txt", "three", PlannerInputs::kRoot, 2);
       },
       {"ConflictCopy a.txt edit_edit"}},
      {"DriveWithoutChecksumNewerVersionAndLocalEdit",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "two");
         // Without a checksum Drive's content cannot be compared, so the newer version 2 alone
         // marks it as changed. Together with the local edit that makes a conflict, not a push
         // over Drive's copy.
         in.drive_file("A", "a.txt", "x", PlannerInputs::kRoot, 2).md5.reset();
       },
       {"ConflictCopy a.txt edit_edit"}},
      {"NoChecksumsAndNoVersionsCountAsUnchanged",
       [](PlannerInputs& in) {
         // Neither the entry nor the Drive item has a checksum or a version. Two absent versions
         // compare as equal; otherwise such a note would be pulled again on each run.
         auto& e = in.tracked_file("a", "a.txt", "A", "one");
         e.base_md5.reset();
         e.remote_version.reset();
         in.local_file("a.txt", "one");
         auto& r = in.drive_file("A", "a.txt", "one");
         r.md5.reset();
         r.version.reset();
       },
       {}},
      {"OneVersionAbsentCountsAsChanged",
       [](PlannerInputs& in) {
         // Here the Drive item keeps its version while the entry has none. Absent against present
         // counts as a difference, so the content is pulled even though it is "one" on both sides.
         auto& e = in.tracked_file("a", "a.txt", "A", "one");
         e.base_md5.reset();
         e.remote_version.reset();
         in.local_file("a.txt", "one");
         in.drive_file("A", "a.txt", "one").md5.reset();
       },
       {"PullContent a.txt"}},
      {"TooLargeFileChangedOnDriveWarnsOnly",
       [](PlannerInputs& in) {
         // Pulling would overwrite an oversized local file whose content cannot be checked, so the
         // Drive change is reported and left unapplied.
         in.tracked_file("a", "a.txt", "A", "one");
         in.scan.add(too_large("a.txt"));
         in.drive_file("A", "a.txt", "two", PlannerInputs::kRoot, 2);
       },
       {},
       0,
       0,
       {"a.txt is too large to sync"}},
      {"TooLargeFileUnchangedOnDrive",
       [](PlannerInputs& in) {
         // The same oversized file with Drive unchanged stays silent: the warning belongs to a
         // Drive change that is held back, not to the size alone.
         in.tracked_file("a", "a.txt", "A", "one");
         in.scan.add(too_large("a.txt"));
         in.drive_file("A", "a.txt", "one");
       },
       {}},
      {"TrackedFileBecameAFolderOnDrive",
       [](PlannerInputs& in) {
         // Drive id "A" now names a folder. A change of kind counts as the file's deletion, so the
         // unchanged local copy goes, and this plan holds no item yet to create the folder.
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "one");
         in.drive_folder("A", "a.txt");
       },
       {"DeleteLocal a.txt"},
       1},
      {"TrackedFileBecameAFolderLocally",
       [](PlannerInputs& in) {
         // The local folder does not stand in for the tracked file: the file counts as deleted
         // here and the folder as new. The remote count is 1, for the file.
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_folder("a.txt");
         in.drive_file("A", "a.txt", "one");
       },
       {"CreateRemoteFolder a.txt", "TrashRemote a.txt"},
       0,
       1},

      // ---- moves ----
      {"RenamedLocallyOnly",
       [](PlannerInputs& in) {
         // The entry's path already follows the local rename, while base_name keeps the last
         // agreed name. Drive still says old.txt, equal to base_name, so only the local side moved
         // and Drive must follow.
         in.tracked_file("a", "new.txt", "A", "one").base_name = "old.txt";
         in.local_file("new.txt", "one");
         in.drive_file("A", "old.txt", "one");
       },
       {"MoveRemote new.txt"}},
      {"RenamedOnDriveOnly",
       [](PlannerInputs& in) {
         // base_name is left alone here, so the local name is still the agreed one and Drive's
         // differs. A move item names the destination, not the old path.
         in.tracked_file("a", "old.txt", "A", "one");
         in.local_file("old.txt", "one");
         in.drive_file("A", "new.txt", "one");
       },
       {"MoveLocal new.txt"}},
      // Run first, the move onto "Work (2)" would number itself into the other's place.
      {"ALocalMoveWaitsForTheMoveThatFreesItsPlace",
       [](PlannerInputs& in) {
         // Entry "a" wants "Work (2)", which "b" holds until it goes to "Work (2) (2)". The
         // expected order is therefore the reverse of plain path order.
         in.tracked_folder("a", "Work", "A");
         in.local_folder("Work");
         in.drive_folder("A", "Work (2)");
         in.tracked_folder("b", "Work (2)", "B");
         in.local_folder("Work (2)");
         in.drive_folder("B", "Work (2) (2)");
       },
       {"MoveLocal Work (2) (2)", "MoveLocal Work (2)"}},
      {"LocalMovesInARingKeepAnOrder",
       [](PlannerInputs& in) {
         // Each note wants the name the other holds, so no order lets both wait. The plan must
         // still end and carry both moves, with that of the first entry ahead.
         in.tracked_file("a", "x.txt", "A", "one");
         in.local_file("x.txt", "one");
         in.drive_file("A", "y.txt", "one");
         in.tracked_file("b", "y.txt", "B", "two");
         in.local_file("y.txt", "two");
         in.drive_file("B", "x.txt", "two");
       },
       {"MoveLocal y.txt", "MoveLocal x.txt"}},
      {"LetterCaseChangedOnDriveOnly",
       [](PlannerInputs& in) {
         // The new name equals the old one when letter case is ignored. The note's own file must
         // not count as an obstacle, and the change must still be seen as a rename.
         in.tracked_file("a", "Notes.txt", "A", "one");
         in.local_file("Notes.txt", "one");
         in.drive_file("A", "notes.txt", "one");
       },
       {"MoveLocal notes.txt"}},
      {"RenamedAlikeOnBothSides",
       [](PlannerInputs& in) {
         // Both sides went from Notes.txt to notes.txt. No file has to move; only the recorded
         // name is out of date.
         in.tracked_file("a", "notes.txt", "A", "one").base_name = "Notes.txt";
         in.local_file("notes.txt", "one");
         in.drive_file("A", "notes.txt", "one");
       },
       {"Rebase notes.txt"}},
      // A case-twin the scan left out holds Drive's new name: the local name goes to Drive.
      {"LetterCaseChangedOnDriveOntoACaseTwin",
       [](PlannerInputs& in) {
         in.tracked_file("a", "Notes.txt", "A", "one");
         in.local_file("Notes.txt", "one");
         // The twin has no scan entry of its own, so a check of the entries alone would find the
         // name free. Names in case_collisions must count as held too.
         in.scan.case_collisions.push_back("notes.txt");
         in.drive_file("A", "notes.txt", "one");
       },
       {"MoveRemote Notes.txt rename_rename"}},
      // Over the size limit no Rebase can compare contents; the names agree already.
      {"TooLargeFileRenamedAlikeOnBothSides",
       [](PlannerInputs& in) {
         in.tracked_file("a", "notes.txt", "A", "one").base_name = "Notes.txt";
         in.scan.add(too_large("notes.txt"));
         in.drive_file("A", "notes.txt", "one");
       },
       {}},
      {"RenamedApartOnBothSides",
       [](PlannerInputs& in) {
         // Three names are in play: a.txt was agreed, x.txt is local, y.txt is on Drive. The local
         // name wins, and the reason records that Drive's rename was overridden.
         in.tracked_file("a", "x.txt", "A", "one").base_name = "a.txt";
         in.local_file("x.txt", "one");
         in.drive_file("A", "y.txt", "one");
       },
       {"MoveRemote x.txt rename_rename"}},
      {"MovedOnDriveIntoAnUntrackedFolder",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "one");
         // Folder "N" has no local path yet, so the plan creates it and holds no move for a.txt,
         // which stays where it is.
         in.drive_folder("N", "new");
         in.drive_file("A", "a.txt", "one", "N");
       },
       {"CreateLocalFolder new"}},
      {"MovedOnBothSidesDriveTargetUnknown",
       [](PlannerInputs& in) {
         in.tracked_file("a", "x.txt", "A", "one").base_name = "a.txt";
         in.local_file("x.txt", "one");
         // Drive's target folder is not here yet, but unlike the row above the note was also
         // renamed locally. The local place wins in either case, so the clash is settled without
         // waiting for the folder.
         in.drive_folder("N", "new");
         in.drive_file("A", "a.txt", "one", "N");
       },
       {"CreateLocalFolder new", "MoveRemote x.txt rename_rename"}},
      {"DriveNameMadeSafeCountsAsLocalMove",
       [](PlannerInputs& in) {
         // base_name equals Drive's raw name, so Drive has not moved. The local name has "_" for
         // ":" and "?", and since it differs from the raw name it is sent to Drive like any local
         // rename.
         in.tracked_file("a", "a_b_.txt", "A", "one").base_name = "a:b?.txt";
         in.local_file("a_b_.txt", "one");
         in.drive_file("A", "a:b?.txt", "one");
       },
       {"MoveRemote a_b_.txt"}},
      {"RenamedLocallyAndEditedOnDrive",
       [](PlannerInputs& in) {
         // A rename on one side and an edit on the other do not conflict. The pull names new.txt,
         // the path the note already has here.
         in.tracked_file("a", "new.txt", "A", "one").base_name = "old.txt";
         in.local_file("new.txt", "one");
         in.drive_file("A", "old.txt", "two", PlannerInputs::kRoot, 2);
       },
       {"MoveRemote new.txt", "PullContent new.txt"}},
      {"FolderMovedOnDriveCarriesNoItemsForItsFiles",
       [](PlannerInputs& in) {
         // Only folder "F" got a new parent. The note's parent is still "F", so its path changes
         // with the folder, and an item of its own would move it twice.
         in.synced_folder("p", "p", "P");
         in.tracked_folder("f", "f", "F");
         in.local_folder("f");
         in.drive_folder("F", "f", "P");
         in.synced_file("a", "f/a.txt", "A", "one", "F");
       },
       {"MoveLocal p/f"}},

      // ---- tracked folders ----
      {"FolderGoneOnBothSides",
       [](PlannerInputs& in) { in.tracked_folder("f", "f", "F"); },
       {"Forget f"}},
      {"FolderDeletedLocallyWithOnlyTrackedNotes",
       [](PlannerInputs& in) {
         // Both notes are unchanged on Drive, so the folder may go too, but after what it holds.
         // The count is 2: the folder itself is not counted.
         in.tracked_folder("f", "f", "F");
         in.drive_folder("F", "f");
         in.tracked_file("a", "f/a.txt", "A", "one", "F");
         in.drive_file("A", "a.txt", "one", "F");
         in.tracked_file("b", "f/b.txt", "B", "two", "F");
         in.drive_file("B", "b.txt", "two", "F");
       },
       {"TrashRemote f/a.txt", "TrashRemote f/b.txt", "TrashRemote f"},
       0,
       2},
      {"FolderDeletedLocallyDriveHoldsAnUntrackedNote",
       [](PlannerInputs& in) {
         in.tracked_folder("g", "g", "G");
         in.drive_folder("G", "g");
         in.tracked_folder("f", "g/f", "F", "G");
         in.drive_folder("F", "f", "G");
         in.tracked_file("a", "g/f/a.txt", "A", "one", "F");
         in.drive_file("A", "a.txt", "one", "F");
         // This one untracked note keeps the whole chain above it: f and its parent g are
         // forgotten, not trashed. The unchanged a.txt is still trashed by itself, and new.txt is
         // downloaded to its full path.
         in.drive_file("N", "new.txt", "new", "F");
       },
       {"Forget g", "Forget g/f", "Download g/f/new.txt", "TrashRemote g/f/a.txt"},
       0,
       1},
      {"FolderDeletedLocallyDriveNoteEdited",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         in.drive_folder("F", "f");
         in.tracked_file("a", "f/a.txt", "A", "one", "F");
         // An edited note holds its folder just as an untracked one does. Trashing f would take
         // the edit along with it.
         in.drive_file("A", "a.txt", "two", "F", 2);
       },
       {"Forget f", "Forget f/a.txt delete_local_edit_remote"}},
      {"FolderDeletedLocallyDriveHoldsANativeDocument",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         in.drive_folder("F", "f");
         auto& doc = in.drive_file("D", "Budget", "", "F");
         // A native document gets no item of its own in the plan, yet it still has to keep the
         // folder from being trashed, or it would be lost with it.
         doc.mime = "application/vnd.google-apps.spreadsheet";
         doc.md5.reset();
       },
       {"Forget f"}},
      {"FolderDeletedLocallyDriveHoldsAnIgnoredName",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         in.drive_folder("F", "f");
         in.tracked_folder("s", "f/sub", "S", "F");
         in.drive_folder("S", "sub", "F");
         // An ignored name is not downloaded, but it exists on Drive. Two levels down it still
         // holds both f/sub and f.
         in.drive_file("H", ".settings", "private", "S");
       },
       {"Forget f", "Forget f/sub"}},
      {"FolderDeletedLocallyDriveHoldsAShortcut",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         in.drive_folder("F", "f");
         auto& link = in.drive_file("L", "elsewhere", "", "F");
         // A shortcut is handled like the native document above: no item for it, but its folder is
         // not trashed.
         link.mime = "application/vnd.google-apps.shortcut";
         link.md5.reset();
       },
       {"Forget f"}},
      {"FolderDeletedLocallyTrashedItemsInsideDoNotHoldIt",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         in.drive_folder("F", "f");
         // An item already in the trash is not something to protect. The folder is trashed, and
         // the remote count stays 0 because it is no file.
         in.drive_file("T", "old.txt", "gone", "F").trashed = true;
       },
       {"TrashRemote f"}},
      {"NestedFoldersDeletedOnDrive",
       [](PlannerInputs& in) {
         // Each folder comes after what it holds, so it is empty by its turn: x.txt before a/b,
         // and a last. Only the two files are counted.
         in.tracked_folder("a", "a", "A");
         in.local_folder("a");
         in.tracked_folder("b", "a/b", "B", "A");
         in.local_folder("a/b");
         in.tracked_file("x", "a/b/x.txt", "X", "one", "B");
         in.local_file("a/b/x.txt", "one");
         in.tracked_file("y", "a/y.txt", "Y", "two", "A");
         in.local_file("a/y.txt", "two");
       },
       {"DeleteLocal a/y.txt", "DeleteLocal a/b/x.txt", "DeleteLocal a/b", "DeleteLocal a"},
       2},
      {"FolderDeletedOnDriveHoldsAnUntrackedLocalFile",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         in.local_folder("f");
         // Deleting f would take along a note that Drive has not seen, so the folder is forgotten
         // and the note uploaded.
         in.local_file("f/new.txt", "new");
       },
       {"Forget f", "Upload f/new.txt"}},
      {"FolderDeletedOnDriveHoldsAnUntrackedCaseTwin",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         in.local_folder("f");
         in.tracked_file("a", "f/a.txt", "A", "one", "F");
         in.local_file("f/a.txt", "one");
         // The twin shows up only in case_collisions, not among the scan entries. It must still
         // keep f in place, while the unchanged a.txt inside is deleted.
         in.scan.case_collisions.push_back("f/A.txt");
       },
       {"Forget f", "DeleteLocal f/a.txt"},
       1},
      {"DriveMoveTargetIsNotGivenToANewDriveFile",
       [](PlannerInputs& in) {
         // The name new.txt is claimed for "A" before the move has run, and the claim ignores
         // letter case, so "NEW.txt" cannot take it.
         in.tracked_file("a", "old.txt", "A", "one");
         in.local_file("old.txt", "one");
         in.drive_file("A", "new.txt", "one");
         in.drive_file("B", "NEW.txt", "two");
       },
       // Both hold one name on Drive: the newer file becomes a conflict copy.
       {"MoveLocal new.txt", "Download NEW_conflict_cloud_B.txt"}},
      {"FolderPresentOnBothSides",
       [](PlannerInputs& in) { in.synced_folder("f", "f", "F"); },
       {}},

      // ---- untracked Drive items ----
      {"UntrackedSameContentLinks",
       [](PlannerInputs& in) {
         // Untracked items are matched by name without regard to letter case, then by content.
         // Equal content needs no transfer, and the link keeps the local spelling.
         in.drive_file("R", "Report.txt", "same");
         in.local_file("report.txt", "same");
       },
       {"Link report.txt"}},
      {"UntrackedDifferentContentFirstSync",
       [](PlannerInputs& in) {
         // With no entry there is no agreed content to tell which side changed, so both versions
         // are kept.
         in.drive_file("R", "Report.txt", "theirs");
         in.local_file("report.txt", "ours");
       },
       {"ConflictCopy report.txt first_sync"}},
      {"UntrackedFolderLinksAndItsChildFollows",
       [](PlannerInputs& in) {
         // The child's path is built from the folder it was linked to: docs/n.txt, not Docs/n.txt.
         in.drive_folder("D", "Docs");
         in.drive_file("N", "n.txt", "n", "D");
         in.local_folder("docs");
       },
       {"Link docs", "Download docs/n.txt"}},
      {"UntrackedDrivePathHeldByATrackedEntry",
       [](PlannerInputs& in) {
         in.synced_file("a", "a.txt", "A", "one");
         in.drive_file("B", "a.txt", "other");
         // The conflict mark goes before the last extension only, so archive.tar.gz becomes
         // archive.tar, the mark, then .gz.
         in.synced_file("t", "archive.tar.gz", "T", "t");
         in.drive_file("U", "archive.tar.gz", "u");
         in.synced_folder("n", "notes", "N");
         in.drive_folder("O", "notes");
       },
       // Each holds its name on Drive beside the tracked one, which is older (no creation
       // times: the smaller id): a file with other content becomes a conflict copy named
       // after its device ("cloud" when unknown) and its creation time (its id when unknown).
       {"CreateLocalFolder notes (2)", "Download a_conflict_cloud_B.txt",
        "Download archive.tar_conflict_cloud_U.gz"}},
      {"NumberedNameSkipsTakenNumbers",
       [](PlannerInputs& in) {
         in.synced_folder("n", "notes", "N");
         // This folder is neither tracked nor on Drive, yet its name is taken. The Drive folder
         // must skip 2 and become "notes (3)".
         in.local_folder("notes (2)");
         in.drive_folder("O", "notes");
       },
       {"CreateRemoteFolder notes (2)", "CreateLocalFolder notes (3)"}},
      {"TwoUntrackedDriveFilesOfOneName",
       [](PlannerInputs& in) {
         // "Z" is listed first on purpose: the order of the listing must not decide who keeps the
         // name.
         in.drive_file("Z", "same.txt", "z");
         in.drive_file("Y", "same.txt", "y");
       },
       // The older (the smaller id, without creation times) keeps the plain name.
       {"Download same.txt", "Download same_conflict_cloud_Z.txt"}},
      // Names that only their safe forms make one are two notes, not two uploads of one:
      // no conflict stands behind them, and the newer takes a numbered name.
      {"DriveNamesDotAndDotDotShareTheSafeNameUnderscore",
       [](PlannerInputs& in) {
         // Neither "." nor ".." can be a file name, so both become "_". "Y" is the smaller id and
         // keeps it.
         in.drive_file("Z", "..", "z");
         in.drive_file("Y", ".", "y");
       },
       {"Download _", "Download _ (2)"}},
      {"DriveNamesThatShareOneSafeFormTakeANumberedName",
       [](PlannerInputs& in) {
         // "X" has the smallest id and keeps a_b.txt; "Y" gets 2 and "Z" gets 3. The numbered
         // names come first in the plan because a space sorts before a dot.
         in.drive_file("Y", "a:b.txt", "y");
         in.drive_file("Z", "a?b.txt", "z");
         in.drive_file("X", "a_b.txt", "x");
       },
       {"Download a_b (2).txt", "Download a_b (3).txt", "Download a_b.txt"}},
      {"ATrackedNoteYieldingToADriveNameOfItsSafeFormIsNumbered",
       [](PlannerInputs& in) {
         // Being tracked does not win the name: "A" is the smaller id, so the tracked note "B"
         // gives way. It gets a number and no conflict mark since the two names on Drive, "_" and
         // ".", differ.
         in.synced_file("b", "_", "B", "mine");
         in.drive_file("A", ".", "theirs");
       },
       // The older item waits for the name until the note has left it.
       {"MoveLocal _ (2)"}},
      {"UntrackedDriveFolderBesideALocalFileOfItsName",
       [](PlannerInputs& in) {
         // A folder and a file cannot be linked. The local file keeps its name and is uploaded,
         // the Drive folder gets a number, and its child is downloaded under the numbered path.
         in.drive_folder("D", "A");
         in.drive_file("X", "x.txt", "x", "D");
         in.local_file("A", "file");
       },
       {"CreateLocalFolder A (2)", "Upload A", "Download A (2)/x.txt"}},
      {"UntrackedDriveItemWithUnresolvedParent",
       [](PlannerInputs& in) {
         in.drive_folder("D", "d");
         // The parent id matches no listed item, so the folder has no path. Neither does the note
         // below it, and neither gets an item.
         in.remote.back().parent_id = "elsewhere";
         in.drive_file("X", "x.txt", "x", "D");
       },
       {}},
      {"IgnoredDriveNameIsNeverDownloaded",
       [](PlannerInputs& in) {
         in.drive_file("H", ".hidden", "h");
         in.drive_file("T", "note.txt~", "t");
         // An ignored folder hides what it holds: "config" is left out because of its parent.
         in.drive_folder("G", ".git");
         in.drive_file("C", "config", "c", "G");
       },
       {}},
      {"UntrackedTooLargeLocalFileUnderADriveFile",
       [](PlannerInputs& in) {
         // The oversized local file still holds the name and cannot be compared, so the Drive file
         // is neither linked, downloaded nor given a conflict copy.
         in.drive_file("R", "big.bin", "theirs");
         in.scan.add(too_large("big.bin"));
       },
       {},
       0,
       0,
       {"big.bin is too large to sync"}},

      // ---- new local items ----
      {"NewLocalItems",
       [](PlannerInputs& in) {
         // The note is added before its folder to show that the plan sets its own order: b must
         // exist on Drive before b/c.txt is uploaded into it.
         in.local_file("b/c.txt", "c");
         in.local_folder("b");
         in.local_file("a.txt", "a");
       },
       {"CreateRemoteFolder b", "Upload a.txt", "Upload b/c.txt"}},
      {"NewLocalTooLargeFile",
       [](PlannerInputs& in) { in.scan.add(too_large("big.bin")); },
       {},
       0,
       0,
       {"big.bin is too large to sync"}},

      // ---- unknown local state ----
      {"UnreadableFileDeletedOnDriveIsLeftAlone",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         // The empty content is only a filler: the flag says that the real content is unknown. The
         // file could hold an edit, so it is neither deleted nor forgotten.
         in.local_file("a.txt", "").unreadable = true;
       },
       {}},
      {"UnreadableFileEditedOnDriveIsLeftAlone",
       [](PlannerInputs& in) {
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "").unreadable = true;
         // Drive has renamed and edited the note, and both changes are held back, not just the
         // pull.
         in.drive_file("A", "b.txt", "two", PlannerInputs::kRoot, 2);
       },
       {}},
      {"UnreadableUntrackedFileIsNotUploadedNorMatched",
       [](PlannerInputs& in) {
         in.local_file("a.txt", "").unreadable = true;
         // The unreadable file still holds its name. Drive's b.txt can be neither compared with it
         // nor written over it, so it waits.
         in.local_file("b.txt", "").unreadable = true;
         in.drive_file("B", "b.txt", "theirs");
       },
       {}},
      {"UnlistedFolderHidesNothingFromDeletion",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         // The folder's contents could not be listed, so the absence of a.txt from the scan does
         // not prove a deletion. Nothing is trashed, and new.txt is not downloaded into a folder
         // whose names are unknown.
         in.unlisted_folder("f");
         in.tracked_file("a", "f/a.txt", "A", "one", "F");
         in.drive_folder("F", "f");
         in.drive_file("A", "a.txt", "one", "F");
         in.drive_file("N", "new.txt", "new", "F");
       },
       {}},
      {"FolderHoldingAnUnreadableFileIsNotDeleted",
       [](PlannerInputs& in) {
         in.tracked_folder("f", "f", "F");
         in.local_folder("f");
         in.tracked_file("a", "f/a.txt", "A", "one", "F");
         // The note gets no item because its state is unknown, and deleting f would delete it as
         // well. Only the folder's entry is dropped.
         in.local_file("f/a.txt", "").unreadable = true;
       },
       {"Forget f"}},
      {"NothingMovesIntoAnUnlistedFolder",
       [](PlannerInputs& in) {
         in.synced_folder("u", "u", "U");
         // An unlisted folder is marked in two places, on its entry and in unlisted_folders. The
         // move is held back because nobody can tell whether u/a.txt is already taken.
         in.scan.entries.at("u").unreadable = true;
         in.scan.unlisted_folders.insert("u");
         in.tracked_file("a", "a.txt", "A", "one");
         in.local_file("a.txt", "one");
         in.drive_file("A", "a.txt", "one", "U");
       },
       {}},

      // ---- a name freed by a deletion in the same plan ----
      {"ANoteMadeAgainOnDriveTakesTheNameOfTheCopyDeletedHere",
       [](PlannerInputs& in) {
         // The old note is gone from Drive and a new one has its name. The deletion is brought
         // forward to just before the download that needs the name, between b.txt and y.txt;
         // otherwise hello.txt would still be taken and the new note would be numbered.
         in.tracked_file("h", "hello.txt", "OLD", "old");
         in.local_file("hello.txt", "old");
         in.synced_file("z", "z.txt", "Z", "z");
         in.drive_file("NEW", "hello.txt", "new");
         in.drive_file("B", "b.txt", "b");
         in.drive_file("Y", "y.txt", "y");
       },
       {"Download b.txt", "DeleteLocal hello.txt", "Download hello.txt", "Download y.txt"},
       1},
      {"TheFreedNameIsComparedIgnoringLetterCase",
       [](PlannerInputs& in) {
         in.tracked_file("h", "hello.txt", "OLD", "old");
         in.local_file("hello.txt", "old");
         // The name is taken by an item of another kind and in another case. The deletion must
         // still come first, or the folder would be numbered.
         in.drive_folder("NEW", "Hello.txt");
       },
       {"DeleteLocal hello.txt", "CreateLocalFolder Hello.txt"},
       1},
      // Deleted on Drive and another note renamed onto its name there.
      {"ANoteRenamedOnDriveOntoTheNameOfANoteDeletedThereTakesIt",
       [](PlannerInputs& in) {
         // The deletion of Hello.txt frees the name a move needs, so it runs before that move. The
         // deletion of z.txt frees nothing the plan waits for and stays behind it. Both are
         // counted.
         in.synced_file("a", "a.txt", "A", "a");
         in.tracked_file("h", "Hello.txt", "OLD", "old");
         in.local_file("Hello.txt", "old");
         in.tracked_file("b", "b.txt", "B", "b");
         in.local_file("b.txt", "b");
         in.drive_file("B", "hello.txt", "b");
         in.synced_file("z", "z.txt", "Z", "z");
         in.remote.back().trashed = true;
       },
       {"DeleteLocal Hello.txt", "MoveLocal hello.txt", "DeleteLocal z.txt"},
       2},
      {"AnEditedCopyIsKeptAndTheNewNoteNumbered",
       [](PlannerInputs& in) {
         in.tracked_file("h", "hello.txt", "OLD", "old");
         // The edit keeps the old copy in place, so no name is freed, and the new note must take a
         // number.
         in.local_file("hello.txt", "edited");
         in.drive_file("NEW", "hello.txt", "new");
       },
       {"Forget hello.txt edit_local_delete_remote", "Download hello (2).txt"}},

      // ---- a name held on Drive by a file too large to download ----
      // That file is never placed here, so it never leaves its name: nothing is sent onto it,
      // and a note renamed onto it here goes back to its Drive name.
      {"ANoteRenamedOntoTheNameOfADriveFileTooLargeToDownloadGoesBackToItsDriveName",
       [](PlannerInputs& in) {
         in.scan.max_file_bytes = kLimit;
         in.tracked_file("b", "a.txt", "B", "b").base_name = "b.txt";
         in.local_file("a.txt", "b");
         in.drive_file("B", "b.txt", "b");
         // 101 bytes is over the limit. Sending the rename would give Drive two files of one name,
         // ignoring case, so the note is moved back to b.txt and the user is told why.
         in.drive_file("BIG", "A.txt", "big").size = kLimit + 1;
       },
       {"MoveLocal b.txt", "Download A (2).txt"},
       0,
       0,
       {"b.txt keeps its name on Drive: a file too large to sync holds a.txt"}},
      {"ANoteRenamedOntoTheNameOfASmallDriveFileIsSentAsTheFileGetsANumberedName",
       [](PlannerInputs& in) {
         in.scan.max_file_bytes = kLimit;
         in.tracked_file("b", "a.txt", "B", "b").base_name = "b.txt";
         in.local_file("a.txt", "b");
         in.drive_file("B", "b.txt", "b");
         // Exactly 100 bytes is not over the limit. This file can be placed here under another
         // name, so the local rename may go to Drive.
         in.drive_file("SMALL", "A.txt", "small").size = kLimit;
       },
       {"MoveRemote a.txt", "Download A (2).txt"}},
      // The note whose move waits still holds its old name on Drive.
      {"ANewNoteOnTheNameAWaitingMoveLeavesIsNotSent",
       [](PlannerInputs& in) {
         in.scan.max_file_bytes = kLimit;
         in.tracked_file("b", "a.txt", "B", "b").base_name = "b.txt";
         in.local_file("a.txt", "b");
         in.drive_file("B", "b.txt", "b");
         in.drive_file("BIG", "a.txt", "big").size = kLimit + 1;
         // "B.txt" equals b.txt when case is ignored, and with the rename held back Drive still
         // has b.txt. Uploading it would make a second file of that name, so it only gets a
         // warning.
         in.local_file("B.txt", "new");
       },
       {"MoveLocal b.txt", "Download a (2).txt"},
       0,
       0,
       {"b.txt keeps its name on Drive: a file too large to sync holds a.txt",
        "B.txt is not sent while its name is taken on Drive"}},
      // Deleted here and grown past the limit on Drive: dropped, the file stays untracked.
      {"ANewNoteOnTheNameOfADriveFileThisPlanDropsIsNotSent",
       [](PlannerInputs& in) {
         in.scan.max_file_bytes = kLimit;
         in.tracked_file("o", "old.txt", "OLD", "old");
         // The same Drive id now has a new name, new content and a size of 101. The entry is
         // forgotten under its Drive name, and that file goes on holding "Big.txt" against the new
         // local big.txt.
         in.drive_file("OLD", "Big.txt", "grown", PlannerInputs::kRoot, 2).size = kLimit + 1;
         in.local_file("big.txt", "new");
       },
       {"Forget Big.txt delete_local_edit_remote"},
       0,
       0,
       {"big.txt is not sent while its name is taken on Drive"}},
      {"ANewFolderOnTheNameOfADriveFileTooLargeToDownloadIsNotSentNorWhatItHolds",
       [](PlannerInputs& in) {
         in.scan.max_file_bytes = kLimit;
         in.drive_file("BIG", "notes", "big").size = kLimit + 1;
         // Without the folder on Drive, Notes/a.txt has no parent to go into, so it is held back
         // too. One warning for the folder covers both, and other.txt is unaffected.
         in.local_folder("Notes");
         in.local_file("Notes/a.txt", "a");
         in.local_file("other.txt", "o");
       },
       {"Download notes (2)", "Upload other.txt"},
       0,
       0,
       {"Notes is not sent while its name is taken on Drive"}},

      // ---- parent loops on Drive ----
      {"NotesOnAParentLoopAreLeftAlone",
       [](PlannerInputs& in) {
         in.tracked_folder("a", "a", "A");
         in.tracked_file("c", "a/c.txt", "C", "c", "A");
         in.tracked_file("d", "a/d.txt", "D", "d", "A");
         in.local_folder("a");
         in.local_file("a/c.txt", "c");
         in.local_file("a/d.txt", "d edited");
         // "A" lies in "B" and "B" in "A", so neither leads up to the root and no path can be
         // worked out. Even the local edit of d.txt is not pushed, and a walk up the parents has
         // to end.
         in.drive_folder("A", "a", "B");
         in.drive_folder("B", "b", "A");
         in.drive_file("C", "c.txt", "c", "A");
         in.drive_file("D", "d.txt", "d", "A");
         in.synced_file("k", "kept.txt", "K", "k");
       },
       {}},

      // ---- entries whose stored path was refused ----
      {"InvalidEntryIsLeftAlone",
       [](PlannerInputs& in) {
         auto& e = in.tracked_file("a", std::string(kInvalidLocalPath), "A", "one");
         // The stored path is a placeholder, so its absence on disk says nothing about a deletion:
         // Drive's file is neither trashed nor downloaded. A real local file called _invalid_ is
         // not the entry's copy and is uploaded as new.
         e.local_path_invalid = true;
         in.drive_file("A", "a.txt", "one");
         in.local_file("_invalid_", "unrelated");
       },
       {"Upload _invalid_"}},
      {"InvalidFolderEntryHoldsItsParentOnDrive",
       [](PlannerInputs& in) {
         in.tracked_folder("p", "p", "P");
         in.drive_folder("P", "p");
         auto& e = in.tracked_folder("s", std::string(kInvalidLocalPath), "S", "P");
         // The folder entry gets no item, and neither does the note below it on Drive. Both would
         // be lost if p were trashed, so p is only forgotten.
         e.local_path_invalid = true;
         in.drive_folder("S", "s", "P");
         in.drive_file("X", "x.txt", "x", "S");
       },
       {"Forget p"}},
  };
  return kCases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the row's name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state: each test builds its own inputs, so rows cannot affect one another.
class ReconcileCase : public ::testing::TestWithParam<Case> {};

// Runs one row: fill the inputs, plan once, compare each part of the result. The checks are
// EXPECT, not ASSERT, so one run shows every part that differs.
TEST_P(ReconcileCase, PlansAsTheRulesSay) {
  const Case& c = GetParam();
  PlannerInputs in;
  c.setup(in);
  const Plan plan = in.plan();
  EXPECT_EQ(describe(plan.items), c.expected);
  EXPECT_EQ(plan.local_deletions, c.local_deletions);
  EXPECT_EQ(plan.remote_deletions, c.remote_deletions);
  EXPECT_EQ(plan.warnings, c.warnings);
  std::uint64_t files = 0;
  // The total covers tracked files, whether or not they still exist on either side. Folders and
  // untracked items are left out: NestedFoldersDeletedOnDrive has four entries but a total of 2.
  for (const auto& e : in.entries) files += e.kind == EntryKind::File ? 1 : 0;
  EXPECT_EQ(plan.total_notes, files);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores. That lets a single row be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Rules, ReconcileCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Checks the ids and the folder flag, which the strings in the table do not show. The fields are
// the path, the entry's id, the Drive id, the folder flag, the reason and the action.
TEST(Reconcile, ItemsForTrackedEntriesCarryTheEntryAndUntrackedOnesTheDriveId) {
  PlannerInputs in;
  in.tracked_file("uid-1", "a.txt", "A", "one");
  in.drive_file("A", "a.txt", "one");
  in.drive_folder("D", "d");
  in.local_file("new.txt", "n");
  const Plan plan = in.plan();
  // Must stop the test on a mismatch, since the lines below index into the items.
  ASSERT_EQ(plan.items.size(), 3u);
  EXPECT_EQ(plan.items[0], (PlanItem{"d", std::nullopt, "D", true, std::nullopt, PlanAction::CreateLocalFolder}));
  // A new local note has neither an entry nor a Drive file yet, so both ids are absent.
  EXPECT_EQ(plan.items[1], (PlanItem{"new.txt", std::nullopt, std::nullopt, false, std::nullopt, PlanAction::Upload}));
  EXPECT_EQ(plan.items[2], (PlanItem{"a.txt", "uid-1", "A", false, std::nullopt, PlanAction::TrashRemote}));
}

// The table's strings show only paths. This checks by id that "Y" gets the plain name although "Z"
// is listed first.
TEST(Reconcile, TwoDriveFilesOfOneNameThePlainNameGoesToTheSmallerId) {
  PlannerInputs in;
  in.drive_file("Z", "same.txt", "z");
  in.drive_file("Y", "same.txt", "y");
  const Plan plan = in.plan();
  ASSERT_EQ(plan.items.size(), 2u);
  EXPECT_EQ(plan.items[0].path, "same.txt");
  EXPECT_EQ(plan.items[0].remote_id, "Y");
  EXPECT_EQ(plan.items[1].remote_id, "Z");
}

// The plan uploads up.txt, downloads down.txt and trashes t.txt, which is gone here but unchanged
// on Drive. The upload and the trashing change Drive; the download changes only this side, hence
// 2.
TEST(Reconcile, CountsDriveChangesForThePendingCount) {
  PlannerInputs in;
  in.local_file("up.txt", "u");
  in.drive_file("D", "down.txt", "d");
  in.tracked_file("t", "t.txt", "T", "t");
  in.drive_file("T", "t.txt", "t");
  EXPECT_EQ(count_drive_changes(in.plan()), 2u);
}

}  // namespace
}  // namespace qmrx::sync::testing
