// Notes moved outside the program, and the placeholder Todo note giving way to Drive's.

#include <gtest/gtest.h>

#include "planner_fixture.h"
#include "sync/plan/external_moves.h"
#include "sync/plan/placeholder_todo.h"

namespace qmrx::sync::testing {
namespace {

TEST(ExternalMoves, RenamedNoteIsFollowedByItsContent) {
  PlannerInputs in;
  in.tracked_file("a", "old.txt", "A", "one");
  // The old path is simply not on the disk; a missing tracked file and a new untracked one with
  // equal content are together taken as a rename.
  in.local_file("new.txt", "one");
  // The last field is false for a move found by content and true for a change of letter case, as
  // in the test with "Docs" below.
  EXPECT_EQ(detect_external_moves(in.entries, in.scan), (std::vector<ExternalMove>{{"old.txt", "new.txt", false}}));
}

// "old.txt" (content "one") is tracked and gone from the disk in each case.
TEST(ExternalMoves, AmbiguousOrEditedRenamesAreNotFollowed) {
  // A move is followed only when one missing entry and one new file pair off without doubt. A
  // wrong guess would tie an entry, and with it a Drive item, to another note.
  const std::pair<const char*, void (*)(PlannerInputs&)> cases[] = {
      {"two new files hold its content",
       [](PlannerInputs& in) {
         in.local_file("new.txt", "one");
         in.local_file("copy.txt", "one");
       }},
      {"another missing entry had the same content",
       [](PlannerInputs& in) {
         // Now two missing entries compete for one new file, and nothing tells which of them it
         // was.
         in.tracked_file("b", "other.txt", "B", "one");
         in.local_file("new.txt", "one");
       }},
      {"the new file was edited", [](PlannerInputs& in) { in.local_file("new.txt", "one, edited"); }},
      {"its content is now in a tracked file",
       [](PlannerInputs& in) {
         // "b.txt" belongs to an entry of its own already, so it cannot also be where "old.txt"
         // went.
         in.tracked_file("b", "b.txt", "B", "two");
         in.local_file("b.txt", "one");
       }},
  };
  for (const auto& [what, setup] : cases) {
    PlannerInputs in;
    in.tracked_file("a", "old.txt", "A", "one");
    setup(in);
    EXPECT_TRUE(detect_external_moves(in.entries, in.scan).empty()) << what;
  }
}

TEST(ExternalMoves, AConflictCopyNameInAnotherFolderIsAnOrdinaryMove) {
  PlannerInputs in;
  // The new name reads like a conflict copy of "Plan.txt", but it lies outside "work", so it is
  // not taken for a copy made beside its original.
  in.tracked_file("a", "work/Plan.txt", "A", "one");
  in.local_file("Plan_conflict_Other-PC_20250101_000000.txt", "one");
  EXPECT_EQ(detect_external_moves(in.entries, in.scan).size(), 1u);
}

TEST(ExternalMoves, LetterCaseChangesOnDiskAreTakenIntoTheEntriesFoldersFirst) {
  PlannerInputs in;
  // The note is entered before its folder, so the folder-first order expected below cannot come
  // from the order of the entries. "same.txt" is spelled alike on both sides and yields no move.
  in.tracked_file("n", "Docs/Note.txt", "N", "one", "D");
  in.tracked_folder("d", "Docs", "D");
  in.tracked_file("s", "same.txt", "S", "s");
  in.local_folder("docs");
  in.local_file("docs/note.txt", "one");
  in.local_file("same.txt", "s");
  // The old path of the second move is still "Docs/Note.txt", with the folder's former spelling,
  // although the folder's own move stands before it.
  EXPECT_EQ(detect_external_moves(in.entries, in.scan),
            (std::vector<ExternalMove>{{"Docs", "docs", true}, {"Docs/Note.txt", "docs/note.txt", true}}));
}

// A note below a folder that could not be listed is not missing; a copy of it elsewhere
// is no sign that it moved.
TEST(ExternalMoves, EntriesWhoseStateIsUnknownAreNotTakenForMoved) {
  PlannerInputs in;
  in.tracked_file("a", "locked/note.txt", "A", "one", "L");
  in.tracked_folder("l", "locked", "L");
  // This makes the state of "locked/note.txt" unknown instead of missing; without it, the equal
  // content in "copy.txt" would look like a rename.
  in.unlisted_folder("locked");
  in.local_file("copy.txt", "one");
  EXPECT_TRUE(detect_external_moves(in.entries, in.scan).empty());
}

TEST(ExternalMoves, InvalidEntriesAreLeftAlone) {
  PlannerInputs in;
  // The entry's path is a marker and names no real file, so its absence from the disk says
  // nothing, even with the same content in "found.txt".
  auto& e = in.tracked_file("a", std::string(kInvalidLocalPath), "A", "one");
  e.local_path_invalid = true;
  in.local_file("found.txt", "one");
  EXPECT_TRUE(detect_external_moves(in.entries, in.scan).empty());
}

TEST(PlaceholderTodo, GivesWayOnlyToARealTodoOnDrive) {
  // The default Drive name "Start.txt" differs from the local "start.txt" in one capital, so the
  // cases also show that the two are matched without regard to letter case.
  const auto setup = [](const std::string& local, const std::string& drive,
                        const std::string& drive_name = "Start.txt") {
    PlannerInputs in;
    in.local_file("start.txt", local);
    in.drive_file("T", drive_name, drive);
    return in;
  };
  PlannerInputs fresh = setup("Welcome!", "my list");
  EXPECT_TRUE(placeholder_todo_replaceable(fresh.entries, fresh.scan, fresh.map()));

  // Any text added to the placeholder makes it the user's own note, which must not be replaced.
  PlannerInputs edited = setup("Welcome! and more", "my list");
  EXPECT_FALSE(placeholder_todo_replaceable(edited.entries, edited.scan, edited.map()));

  // Text and spelling are both the placeholder's here, so Drive has nothing better to offer and
  // the local note stays.
  PlannerInputs both_placeholders = setup("Welcome!", "Welcome!", "start.txt");
  EXPECT_FALSE(placeholder_todo_replaceable(both_placeholders.entries, both_placeholders.scan, both_placeholders.map()));

  // Its name on Drive, not the placeholder's, is the one the user gave it.
  PlannerInputs placeholder_recased = setup("Welcome!", "Welcome!");
  EXPECT_TRUE(
      placeholder_todo_replaceable(placeholder_recased.entries, placeholder_recased.scan, placeholder_recased.map()));

  PlannerInputs tracked = setup("Welcome!", "my list");
  // Once an entry tracks the note, under whatever letter case, it is synced like others and no
  // longer gives way.
  tracked.tracked_file("t", "START.txt", "T", "Welcome!");
  EXPECT_FALSE(placeholder_todo_replaceable(tracked.entries, tracked.scan, tracked.map()));

  PlannerInputs nothing_on_drive;
  nothing_on_drive.local_file("start.txt", "Welcome!");
  EXPECT_FALSE(placeholder_todo_replaceable(nothing_on_drive.entries, nothing_on_drive.scan, nothing_on_drive.map()));
}

}  // namespace
}  // namespace qmrx::sync::testing
