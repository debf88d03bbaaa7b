// The simulation's oracles: a version that must stay live, one that may end in a trash, one
// that must stay deleted, where each may be, and what the engine may remove without a trash,
// each told apart from the trees after the settle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/sync_sim/sim_oracle.h"
#include "support/sync_sim/sim_removals.h"

namespace qmrx::testing::sim {
namespace {

struct OracleCase {
  const char* name;
  std::function<void(ContentOracle&)> history;
  Tree live;
  std::multiset<std::string> trashes;
  // The start of each fault line, in order; empty: all checks hold.
  std::vector<std::string> faults;
};

void note(ContentOracle& o, const std::string& path, const std::string& content) {
  o.written(content);
  o.created(path, content);
}

void edit(ContentOracle& o, const std::string& path, const std::string& old, const std::string& content) {
  o.written(content);
  o.replaced(old);
  o.edited(path, old, content);
}

void remove(ContentOracle& o, const std::string& path, const std::string& content) {
  o.replaced(content);
  o.deleted(path, content);
}

// An edit-edit conflict seen by the engine: `copy` keeps Drive's `theirs`, written by `device`.
void conflict(ContentOracle& o, const std::string& copy, const std::string& theirs, const std::string& device,
              const Tree& now) {
  o.labelled(theirs, device);
  o.observe({&now});
  (void)copy;
}

// Side 1 makes "w" and side 0 "W"; side 1 then deletes its own, which the deletion reaches
// as `own`, while side 0's is out of its reach.
void folder_made_where_another_side_deleted_one(ContentOracle& o, ContentOracle::FolderReach own) {
  o.folder_made("w", true, 1);
  o.folder_made("W", true, 0);
  o.folder_deleted("w", [own](int made_by, int) { return made_by == 1 ? own : ContentOracle::FolderReach::Unknown; });
}

// "a.txt" moved to "b.txt", while a device that never synced keeps its own copy of "v1" at
// "a.txt": a note of its own.
void copy_left_behind(ContentOracle& o) {
  note(o, "a.txt", "v1");
  o.moved("a.txt", "b.txt", {{"a.txt", "v1"}}, false);
  o.created("a.txt", "v1", true);
}

// Side 0's folder "x" renamed to "w" where side 1 made a folder that `only_its_makers` says is
// on side 1 alone or on Drive too.
void folder_moved_onto_one_made(ContentOracle& o, bool only_its_makers) {
  o.folder_made("x", true, 0);
  o.folder_made("w", true, 1);
  o.moved("x", "w", {{"x", std::nullopt}}, false, [only_its_makers](int made_by, int) {
    return made_by == 1 && only_its_makers;
  });
}

// Side 0's folder "x" renamed to "w" on Drive, then side 1 made a folder "w" that its next
// pass links to the renamed one (`linked`) or not.
void folder_made_where_one_was_renamed_to(ContentOracle& o, bool linked) {
  o.folder_made("x", true, 0);
  o.moved("x", "w", {{"x", std::nullopt}}, false);
  o.folder_made("w", true, 1);
  if (linked) o.folder_linked("w", "x");
}

// A folder Drive made as "work", renamed "w" on side 1, which side 1 carries into a root
// folder made in place of the trashed one; side 0's "x", made later, renamed to "w" on Drive
// there before side 1's pass that sends its folder, which links the two (`linked`) or not.
void folder_carried_where_one_was_renamed_to(ContentOracle& o, bool linked) {
  o.folder_made("work", true, 2);
  o.moved("work", "w", {{"work", std::nullopt}}, false);
  o.folder_made("x", true, 0);
  o.moved("x", "w", {{"x", std::nullopt}}, false);
  if (linked) o.carried_folder_linked("w", "x");
}

// "w" with "w/s" in it moved behind the program's back to "a", where a folder was deleted on
// the same side, which has moved to "b" since.
void folder_moved_where_one_was_deleted(ContentOracle& o) {
  o.folder_made("a");
  o.folder_deleted("a");
  o.moved("a", "b", {{"a", std::nullopt}}, false);
  o.folder_made("w");
  o.folder_made("w/s");
  o.moved("w", "a", {{"w", std::nullopt}, {"w/s", std::nullopt}}, true);
  o.folder_left_open("a");
}

// Side A's upload at "a.txt" yielded its name on Drive as a copy named for Device A, which
// Drive then edited; side A, not having seen the copy, renamed its file to "b.txt", and the
// engine followed the copy's rename for the copy `named_for`.
void later_upload_yielded_then_renamed(ContentOracle& o, const std::string& named_for) {
  const std::string copy = "a_conflict_Device-A_20260101_000000.txt";
  note(o, "a.txt", "v1");
  o.labelled("v1", "Device A");
  const Tree yielded{{copy, "v1"}};
  o.observe({&yielded});
  o.moved("a.txt", "b.txt", {{"a.txt", "v1"}}, true);
  o.copy_follows("a.txt", "b.txt", named_for);
  edit(o, copy, "v1", "v2");
}

// Side A uploaded "v1" at "a.txt", edited it to "a2" and renamed it to "A.TXT" (letter case
// only), not yet sent. Drive, which held "v1" at the last look, now holds a copy of it named
// for Device A in a file `writer` tagged: Device C's first sync keeping its own text and
// copying the one it did not keep, or Device A's own upload yielding its name. Side B then
// deletes its file of "v1" at "a.txt".
void copy_named_for_a_side_that_renamed_its_note(ContentOracle& o, const std::string& writer) {
  const std::string copy = "a_conflict_Device-A_20260101_000000.txt";
  note(o, "a.txt", "v1");
  o.labelled("v1", "Device A");
  edit(o, "a.txt", "v1", "a2");
  o.moved("a.txt", "A.TXT", {{"a.txt", "a2"}}, false);
  o.copy_follows("a.txt", "A.TXT", "Device A");
  o.copy_on_drive(copy, "v1", writer);
  const Tree drive{{copy, "v1"}};
  o.observe({&drive}, {"v1"});
  remove(o, "a.txt", "v1");
}

// "a.txt" uploaded alike by Device A and Device B (first syncs that overlapped); a third
// side made copies of both uploads, each named for its device, while side A still held its
// note, which it then edited. Drive lost side A's copy before side A passed again
// (`unpassed`) or after, and the engine took side B's copy for side A's note.
void upload_copied_then_lost(ContentOracle& o, bool unpassed) {
  const std::string copy_a = "a_conflict_Device-A_20260101_000001.txt";
  const std::string copy_b = "a_conflict_Device-B_20260101_000002.txt";
  note(o, "a.txt", "v1");
  o.labelled("v1", "Device A");
  o.labelled("v1", "Device B");
  const Tree side_a{{"a.txt", "v1"}};
  const Tree drive{{copy_a, "v1"}, {copy_b, "v1"}};
  o.observe({&side_a, &drive});
  if (!unpassed) o.pass_ended("Device A");
  edit(o, "a.txt", "v1", "v2");
  o.left_open("v1");
  o.deleted(copy_a, "v1");
  o.copy_lost_beside_twins(copy_a, "v1", {copy_b});
  o.labelled("v2", "Device A");
  const Tree settled{{copy_b, "v2"}};
  o.observe({&settled});
}

// A note whose own name is a copy's (a file Drive made beside another of its name, which
// yielded the name), moved into "x" behind the program's back and edited there on Drive while
// a side that has not caught up still holds "v1" at the old place; that side edits it to "v3",
// and its settle keeps Drive's "v2" as a copy there, then follows the note into "x".
const std::string kNamedAsCopy = "a_conflict_cloud_20260101_000000.txt";
const Tree kBehindSettled{{"x", std::nullopt},
                          {"x/" + kNamedAsCopy, "v3"},
                          {"a_conflict_cloud_20260101_000000_conflict_cloud_20260101_000001.txt", "v2"}};

void behind_on_a_note_named_as_a_copy(ContentOracle& o) {
  o.folder_made("x");
  note(o, kNamedAsCopy, "v1");
  o.moved(kNamedAsCopy, "x/" + kNamedAsCopy, {{kNamedAsCopy, "v1"}}, true);
  edit(o, "x/" + kNamedAsCopy, "v1", "v2");
  o.labelled("v2", "cloud");
  const Tree behind{{kNamedAsCopy, "v1"}};
  o.observe({&behind}, {"v1"});
  edit(o, kNamedAsCopy, "v1", "v3");
  o.labelled("v3", "Device B");
  o.observe({&kBehindSettled});
}

// "a.txt" moved behind the program's back to "b.txt", then deleted on Drive; `made_again`: a
// note then made at "a.txt" on the moving side before its next pass.
void moved_unseen_then_deleted_elsewhere(ContentOracle& o, bool made_again) {
  note(o, "a.txt", "v1");
  o.moved("a.txt", "b.txt", {{"a.txt", "v1"}}, true);
  remove(o, "b.txt", "v1");
  if (!made_again) return;
  note(o, "a.txt", "v2");
  o.taken_for("a.txt", "v2", {"v1"});
  o.kept_as_new("b.txt", "v1");
}

// "c.txt" (v1) renamed to "n.txt" on Drive; a side that once deleted v1 at "a.txt" (a deletion
// its passes settled since) deletes the note now there (v0) and moves "c.txt" behind the
// program's back to "a.txt", which it may take for that note; "n.txt" is then deleted
// elsewhere, which reaches Drive's file of "c.txt" only.
void moved_unseen_onto_a_deleted_note_then_its_file_deleted_elsewhere(ContentOracle& o) {
  note(o, "a.txt", "v0");
  note(o, "c.txt", "v1");
  o.moved("c.txt", "n.txt", {{"c.txt", "v1"}}, false);
  remove(o, "a.txt", "v0");
  o.moved("c.txt", "a.txt", {{"c.txt", "v1"}}, true);
  o.taken_for("a.txt", "v1", {"v0", "v1"});
  remove(o, "n.txt", "v1");
}

// "a.txt" moved behind the program's back to "b.txt" (a pass sends that), then back to
// "a.txt", and a note made at "b.txt" before the side's next pass; then Drive deletes the
// note's file at "b.txt".
void moved_unseen_back_then_deleted_at_its_left_place(ContentOracle& o) {
  note(o, "a.txt", "v1");
  o.moved("a.txt", "b.txt", {{"a.txt", "v1"}}, true);
  o.moved("b.txt", "a.txt", {{"b.txt", "v1"}}, true);
  o.taken_for("a.txt", "v1", {"v1"});
  note(o, "b.txt", "v2");
  o.taken_for("b.txt", "v2", {"v1"});
  o.kept_as_new("a.txt", "v1");
  remove(o, "b.txt", "v1");
}

// "w/s" made on Drive; "w" renamed to "x" on a device that never saw "w/s"; then the root
// folder trashed with "w/s" in it, where a device holds `held`.
void renamed_above_one_only_drive_held(ContentOracle& o, const std::set<std::string>& held) {
  o.folder_made("w");
  o.folder_made("w/s");
  o.moved("w", "x", {{"w", std::nullopt}}, false);
  o.folder_left_in_trash("w/s", held);
}

const std::string kCopy = "w/a_conflict_Device-B_20260101_000000.txt";
const std::string kCopyOfCopy = "w/a_conflict_Device-B_20260101_000000_conflict_Device-A_20260101_000001.txt";
const std::string kCopyOfCopyB = "w/a_conflict_Device-B_20260101_000000_conflict_Device-B_20260101_000002.txt";

// "w/a.txt" made as "v1", then edited here to "mine" and on Drive to "theirs".
void both_sides_edited(ContentOracle& o) {
  o.folder_made("w");
  note(o, "w/a.txt", "v1");
  edit(o, "w/a.txt", "v1", "mine");
  o.written("theirs");
  o.edited("w/a.txt", "v1", "theirs");
}

// Two sides hold "v1" at "a.txt", a third "b1"; the first side's file yielded its name as a
// copy of "v1" beside "b1". `caught_up`: the third side's first sync then sent its own "v1"
// over the note, "b1" going to a copy of its own.
void copy_of_a_version_its_note_came_to_hold(ContentOracle& o, bool caught_up) {
  note(o, "a.txt", "v1");
  note(o, "a.txt", "b1");
  o.labelled("v1", "Device A");
  o.labelled("b1", "Device B");
  const Tree yielded{{"a.txt", "b1"}, {"a_conflict_Device-A_20260101_000000.txt", "v1"}};
  o.observe({&yielded});
  const Tree sent{{"a.txt", "v1"},
                  {"a_conflict_Device-A_20260101_000000.txt", "v1"},
                  {"a_conflict_Device-B_20260101_000001.txt", "b1"}};
  if (caught_up) o.observe({&sent});
}

// The second side's conflict copy of "theirs", deleted there before any other tree held it;
// then the first side holds a copy of that name and version, and the second side again when
// `back_there`.
void copy_deleted_where_only_its_side_held_it(ContentOracle& o, bool back_there) {
  both_sides_edited(o);
  o.labelled("theirs", "Device B");
  const Tree copied{{"w/a.txt", "mine"}, {kCopy, "theirs"}};
  const Tree without_copy{{"w/a.txt", "mine"}};
  o.observe({&without_copy, &copied});
  o.deleted(kCopy, "theirs");
  o.observe({&copied, back_there ? &copied : &without_copy});
}

// Side A's first sync kept Drive's "theirs" of "a.txt" as a copy named "cloud", which Drive
// edited to "edited" (side A's upload of the copy) and side A deleted; side B got the copy
// from Drive before the deletion reached there. Then the root folder went to the trash, and
// with it Drive's tree, before side B carried the copy into the new one.
void deleted_copy_held_by_another_side_when_the_root_went(ContentOracle& o) {
  const std::string copy = "a_conflict_cloud_20260101_000000.txt";
  note(o, "a.txt", "theirs");
  o.labelled("theirs", "cloud");
  note(o, "a.txt", "mine");
  o.labelled("mine", "Device A");
  const Tree copied{{"a.txt", "mine"}, {copy, "theirs"}};
  const Tree behind{{"a.txt", "theirs"}};
  o.observe({&copied, &behind, &copied}, {"theirs"});
  edit(o, copy, "theirs", "edited");
  o.labelled("edited", "Device A");
  const Tree edited{{"a.txt", "mine"}, {copy, "edited"}};
  o.observe({&edited, &behind, &edited});
  remove(o, copy, "edited");
  const Tree without_copy{{"a.txt", "mine"}};
  o.observe({&without_copy, &edited, &edited});
  o.observe({&without_copy, &edited}, {"edited"});
  o.left_open("edited");
}

// Two sides hold "v1" and "b1" at "a.txt"; Device A moves its file of "v1" behind the
// program's back to "n.txt"; Drive edits that file's upload to "c1", which then yields its name
// as a copy (`passed`: after Device A's next pass), and edits it again.
void copy_yielded_after_a_move(ContentOracle& o, bool passed) {
  note(o, "a.txt", "v1");
  note(o, "a.txt", "b1");
  o.moved("a.txt", "n.txt", {{"a.txt", "v1"}}, true);
  o.copy_follows("a.txt", "n.txt", "Device A");
  edit(o, "a.txt", "v1", "c1");
  o.labelled("c1", "Device A");
  if (passed) o.pass_ended("Device A");
  const std::string copy = "a_conflict_Device-A_20260101_000000.txt";
  const Tree yielded{{"a.txt", "b1"}, {copy, "c1"}};
  o.observe({&yielded});
  edit(o, copy, "c1", "d1");
}

// Side A holds "v1" and side B "b1" at "a.txt"; side B's upload yielded its name as a copy
// named for Device B, which Drive renames to "u.txt" (`passed`: after Device B's next pass,
// `seen`: when side B already held the copy); side B then edits its file at "a.txt".
void unseen_copy_of_an_upload_renamed(ContentOracle& o, bool passed, bool seen) {
  note(o, "a.txt", "v1");
  note(o, "a.txt", "b1");
  o.labelled("b1", "Device B");
  const std::string copy = "a_conflict_Device-B_20260101_000000.txt";
  const Tree side_a{{"a.txt", "v1"}, {copy, "b1"}};
  const Tree side_b = seen ? side_a : Tree{{"a.txt", "b1"}};
  o.observe({&side_a, &side_b});
  if (passed) o.pass_ended("Device B");
  o.moved(copy, "u.txt", side_a, false);
  edit(o, "a.txt", "b1", "b2");
}

// Side A holds "v1" and side B "b1" at "a.txt"; Drive writes "c1" over side B's upload
// (`overwritten`), which then yields its name as a copy named for Device B that side B has not
// seen. Side A edits the copy to "d1"; side B's next pass ends (`passed`), sending its file's
// name over the copy's; side A edits the file at "a.txt" holding "d1" to "e1".
void unseen_copy_of_an_upload_sent_back(ContentOracle& o, bool overwritten, bool passed) {
  note(o, "a.txt", "v1");
  note(o, "a.txt", "b1");
  o.labelled("b1", "Device B");
  const std::string copied = overwritten ? "c1" : "b1";
  if (overwritten) {
    edit(o, "a.txt", "b1", "c1");
    o.labelled("c1", "Device B");
  }
  const std::string copy = "a_conflict_Device-B_20260101_000000.txt";
  const Tree side_a{{"a.txt", "v1"}, {copy, copied}};
  const Tree side_b{{"a.txt", "b1"}};
  o.observe({&side_a, &side_b});
  edit(o, copy, copied, "d1");
  if (passed) o.pass_ended("Device B");
  edit(o, "a.txt", "d1", "e1");
}

// Side B edits its "a.txt" to "mine" while Drive writes "theirs" over it, in a file tagged
// for `writer` (Drive keeps a file's tag; Device A pushing its own edit tags it anew); side B's
// pass keeps "theirs" as a new file, a copy named for `writer`, and sends "mine" over the note,
// while side A still holds `side_a_holds` there. Drive renames the copy to "u.txt", and side B
// edits its note to "b2" before its next pass ends.
void edit_sent_beside_a_copy_then_copy_renamed(ContentOracle& o, const std::string& writer,
                                               const std::string& side_a_holds) {
  std::string named = writer;
  std::ranges::replace(named, ' ', '-');
  const std::string copy = "a_conflict_" + named + "_20260101_000000.txt";
  note(o, "a.txt", "v1");
  o.labelled("v1", writer);
  edit(o, "a.txt", "v1", "mine");
  o.written("theirs");
  o.edited("a.txt", "v1", "theirs");
  o.labelled("theirs", writer);
  o.labelled("mine", "Device B");
  const Tree side_a{{"a.txt", side_a_holds}};
  const Tree side_b{{"a.txt", "mine"}, {copy, "theirs"}};
  o.observe({&side_a, &side_b});
  o.moved(copy, "u.txt", side_b, false);
  edit(o, "a.txt", "mine", "b2");
}

// Drive's "b1" (no device tag) at "a.txt", side B's file too; side A moves its "v1" there,
// and its pass gives Drive's file the copy's name, which side B has not seen. Side B edits its
// file to "b2", before its next pass ends (`edited_first`) or after, and sends the edit at the
// copy's name.
void item_yielded_by_another_sides_pass(ContentOracle& o, bool edited_first) {
  const std::string copy = "a_conflict_cloud_20260101_000000.txt";
  const std::vector<std::string> sides{"Device A", "Device B"};
  note(o, "b.txt", "v1");
  note(o, "a.txt", "b1");
  o.labelled("b1", "cloud");
  o.moved("b.txt", "a.txt", {{"b.txt", "v1"}}, false);
  const Tree side_a{{"a.txt", "v1"}, {copy, "b1"}};
  const Tree side_b{{"b.txt", "v1"}, {"a.txt", "b1"}};
  o.observe({&side_a, &side_b}, {}, sides);
  if (!edited_first) o.pass_ended("Device B");
  edit(o, "a.txt", "b1", "b2");
  if (edited_first) o.pass_ended("Device B");
  o.labelled("b2", "Device B");
  const Tree sent{{"a.txt", "v1"}, {copy, "b2"}};
  o.observe({&sent, &sent}, {}, sides);
}

// Drive's "b1" at "a.txt", side B's file too. Side C's edit "c1" reaches Drive; side B edits
// its file to "b2", which Drive gets before the rest (`b2_on_drive`: then C's "c1" went over it)
// or never. Side A moves its "v1" to "a.txt", and its pass gives Drive's file the copy's name
// for C, which side B has not seen. Side B's next pass moves its file there and sends "b2"
// into it unless Drive had it, copying "c1" anew beside it.
void edited_item_yielded_by_another_sides_pass(ContentOracle& o, bool b2_on_drive) {
  const std::string copy = "a_conflict_Device-C_20260101_000000.txt";
  const std::vector<std::string> sides{"Device A", "Device B"};
  note(o, "b.txt", "v1");
  note(o, "a.txt", "b1");
  o.labelled("b1", "cloud");
  edit(o, "a.txt", "b1", "b2");
  if (b2_on_drive) o.labelled("b2", "Device B");
  edit(o, "a.txt", "b1", "c1");
  o.labelled("c1", "Device C");
  o.moved("b.txt", "a.txt", {{"b.txt", "v1"}}, false);
  const Tree side_a{{"a.txt", "v1"}, {copy, "c1"}};
  const Tree side_b{{"b.txt", "v1"}, {"a.txt", "b2"}};
  o.observe({&side_a, &side_b}, {}, sides);
  o.pass_ended("Device B");
  o.labelled("b2", "Device B");
  const Tree sent{{"a.txt", "v1"}, {copy, "b2"}, {"a_conflict_Device-C_20260101_000000_conflict_Device-C_20260101_000001.txt", "c1"}};
  o.observe({&sent, &sent}, {}, sides);
}

// Both sides hold "v1" at "a.txt"; side B edits it to "b2", which Drive never gets. Drive's
// "d1", tagged for side A, goes over the note while side A's pass runs and side A edits its file
// to "a1": that pass keeps "d1" as a new copy named for side A and sends "a1" over the note. Side
// B's next pass keeps "b2" in the note, sent over "a1", which it copies anew.
void edit_edit_copy_beside_an_unsent_edit(ContentOracle& o) {
  const std::vector<std::string> sides{"Device A", "Device B"};
  note(o, "a.txt", "v1");
  o.labelled("v1", "Device A");
  edit(o, "a.txt", "v1", "b2");
  o.written("d1");
  o.edited("a.txt", "v1", "d1");
  o.labelled("d1", "Device A");
  edit(o, "a.txt", "v1", "a1");
  const Tree side_a{{"a.txt", "a1"}, {"a_conflict_Device-A_20260101_000000.txt", "d1"}};
  const Tree side_b{{"a.txt", "b2"}};
  o.observe({&side_a, &side_b}, {}, sides);
  o.pass_ended("Device A");
  o.labelled("a1", "Device A");
  o.pass_ended("Device B");
  o.labelled("b2", "Device B");
  const Tree sent{{"a.txt", "b2"},
                  {"a_conflict_Device-A_20260101_000000.txt", "d1"},
                  {"a_conflict_Device-A_20260101_000001.txt", "a1"}};
  o.observe({&sent, &sent}, {}, sides);
}

// Side A renames "w/a.txt" to `renamed` (its folder "w" known there as "x" when `renamed` lies
// in "x"), and Drive moves the note into "y" while side A's pass runs.
void renamed_while_drive_moved_it(ContentOracle& o, const std::string& renamed) {
  o.folder_made("w");
  o.folder_made("y");
  o.folder_made("z");
  note(o, "w/a.txt", "v1");
  if (renamed.starts_with("x/")) o.moved("w", "x", {{"w", std::nullopt}, {"w/a.txt", "v1"}}, false);
  const auto at = renamed.starts_with("x/") ? "x/a.txt" : "w/a.txt";
  o.moved(at, renamed, {{at, "v1"}}, false);
  o.moved("w/a.txt", "y/a.txt", {{"w/a.txt", "v1"}}, false);
  o.renamed_while_moved("w/a.txt", "y/a.txt", renamed);
}

const std::string kRenamedCopy = "a_conflict_Device-B_20260101_000000.txt";

// Side B's conflict copy beside its "a.txt", edited on Drive to "edited" (the file still
// tagged for Device B); side B deletes its note, and Drive renames the copy onto "a.txt".
// Side A's first sync of its own "a.txt" then copies Drive's "edited" anew under the copy's
// name, in the same second (`copied_anew`; `held_before`: side A had shown side B's copy
// already), before side B, not having seen the rename, deletes its file of the copy.
void copy_renamed_onto_its_note_then_deleted_unseen(ContentOracle& o, bool copied_anew, bool held_before) {
  note(o, "a.txt", "v1");
  edit(o, "a.txt", "v1", "mine");
  o.written("theirs");
  o.edited("a.txt", "v1", "theirs");
  o.labelled("theirs", "Device B");
  const Tree side_b{{"a.txt", "mine"}, {kRenamedCopy, "theirs"}};
  const Tree side_a = held_before ? side_b : Tree{};
  o.observe({&side_a, &side_b});
  edit(o, kRenamedCopy, "theirs", "edited");
  o.labelled("edited", "Device B");
  remove(o, "a.txt", "mine");
  o.moved(kRenamedCopy, "a.txt", {{kRenamedCopy, "edited"}}, false);
  note(o, "a.txt", "own");
  const Tree first_synced{{"a.txt", "own"}, {kRenamedCopy, "edited"}};
  const Tree not_seen{{kRenamedCopy, "edited"}};
  if (copied_anew) o.observe({&first_synced, &not_seen});
  remove(o, kRenamedCopy, "edited");
}

// Side A keeps "mine" at "a.txt" and shows a conflict copy of Device A's "theirs" beside it;
// returns the copy's name.
std::string copy_of_theirs_beside_mine(ContentOracle& o) {
  const std::string copy = "a_conflict_Device-A_20260101_000000.txt";
  note(o, "a.txt", "v1");
  edit(o, "a.txt", "v1", "mine");
  o.written("theirs");
  o.edited("a.txt", "v1", "theirs");
  o.labelled("theirs", "Device A");
  const Tree side_a{{"a.txt", "mine"}, {copy, "theirs"}};
  o.observe({&side_a});
  return copy;
}

// Side A's conflict copy of Device A's "theirs", which Drive edits to "edited" (the copy's
// upload, named for Device B) and every side gets. Side A deletes it; its pass trashes it on
// Drive before side B, which never held "theirs" there, has caught up; then Drive takes it
// out of the trash.
void copy_edited_on_drive_deleted_then_untrashed(ContentOracle& o) {
  const std::string copy = copy_of_theirs_beside_mine(o);
  edit(o, copy, "theirs", "edited");
  o.labelled("edited", "Device B");
  const Tree edited{{"a.txt", "mine"}, {copy, "edited"}};
  o.observe({&edited, &edited, &edited});
  remove(o, copy, "edited");
  const Tree without_copy{{"a.txt", "mine"}};
  o.observe({&without_copy, &edited, &without_copy}, {"edited"});
  o.observe({&without_copy, &without_copy, &without_copy});
  o.left_open("edited");
  o.back_at(copy, "edited");
}

// Side A's conflict copy of Device A's "theirs", which side A shows and edits to "a-edit" while
// Drive edits it to "edited"; side A's note is deleted, and side B renames the copy onto
// "a.txt" behind the program's back. Side A's pass moves its file there with its edit and
// copies Drive's "edited" under the copy's old name, in the same second; side B then edits
// "edited" at "a.txt", not having seen that.
void renamed_copy_followed_then_copied_again(ContentOracle& o) {
  const std::string copy = copy_of_theirs_beside_mine(o);
  edit(o, copy, "theirs", "a-edit");
  edit(o, copy, "theirs", "edited");
  o.labelled("edited", "Device A");
  remove(o, "a.txt", "mine");
  o.moved(copy, "a.txt", {{copy, "edited"}}, true);
  const Tree a_passed{{"a.txt", "a-edit"}, {copy, "edited"}};
  const Tree side_b{{"a.txt", "edited"}};
  o.observe({&a_passed, &side_b});
  edit(o, "a.txt", "edited", "b-edit");
}

// Side A's conflict copy of Device A's "theirs", beside a note deleted since, whose Drive item
// side B's pass uploaded (tagged for Device B): Drive edits it to "edited" while side A edits
// its file to "a-edit" and renames it onto "a.txt" behind the program's back. Side A's pass
// keeps that as a new note and fetches the item's "edited" back under the copy's name.
void copy_renamed_onto_its_note_while_drive_edited_it(ContentOracle& o) {
  const std::string copy = copy_of_theirs_beside_mine(o);
  remove(o, "a.txt", "mine");
  edit(o, copy, "theirs", "edited");
  o.labelled("edited", "Device B");
  edit(o, copy, "theirs", "a-edit");
  o.moved(copy, "a.txt", {{copy, "a-edit"}}, true);
  const Tree a_passed{{"a.txt", "a-edit"}, {copy, "edited"}};
  o.observe({&a_passed}, {"edited"});
}

// Side A's conflict copy of Device A's "theirs", beside a note deleted since, which Drive
// renames to "b.txt"; side B edits it there to "edited", renames it onto "a.txt" behind the
// program's back and edits it again to "b-edit". Side A, having seen none of that, edits its
// "b.txt" to "a-edit": its pass moves that onto "a.txt" and copies Drive's "edited" under the
// copy's old name, in the same second.
void copy_renamed_onto_its_note_by_way_of_another_name_then_copied_again(ContentOracle& o) {
  const std::string copy = copy_of_theirs_beside_mine(o);
  remove(o, "a.txt", "mine");
  o.moved(copy, "b.txt", {{copy, "theirs"}}, false);
  edit(o, "b.txt", "theirs", "edited");
  o.labelled("edited", "Device A");
  o.moved("b.txt", "a.txt", {{"b.txt", "edited"}}, true);
  edit(o, "a.txt", "edited", "b-edit");
  edit(o, "b.txt", "theirs", "a-edit");
  const Tree a_passed{{"a.txt", "a-edit"}, {copy, "edited"}};
  const Tree side_b{{"a.txt", "b-edit"}};
  o.observe({&a_passed, &side_b}, {"edited"});
}

// Drive's "WORK" moved into its letter-case twin "work".
void folder_moved_into_its_twin(ContentOracle& o) {
  o.folder_made("work", true, 1);
  o.folder_made("WORK", true, 2);
  o.moved("WORK", "work/WORK", {{"work", std::nullopt}, {"WORK", std::nullopt}}, false);
}

// ... then renamed there to `name` behind the program's back.
void folder_moved_into_its_twin_then_renamed(ContentOracle& o, const std::string& name) {
  folder_moved_into_its_twin(o);
  o.moved("work/WORK", "work/" + name, {{"work", std::nullopt}, {"work/WORK", std::nullopt}}, true);
}

const OracleCase kCases[] = {
    {"an edit live", [](ContentOracle& o) { note(o, "a.txt", "v1"); }, {{"a.txt", "v1"}}, {}, {}},
    {"an edit lost", [](ContentOracle& o) { note(o, "a.txt", "v1"); }, {}, {}, {"content lost"}},
    {"an edit that ended in a trash only", [](ContentOracle& o) { note(o, "a.txt", "v1"); }, {}, {"v1"},
     {"content only in a trash"}},
    {"a replaced version gone", [](ContentOracle& o) { note(o, "a.txt", "v1"); edit(o, "a.txt", "v1", "v2"); },
     {{"a.txt", "v2"}}, {}, {}},
    {"bytes nobody wrote, beside the version they were meant to be",
     [](ContentOracle& o) { note(o, "a.txt", "v1"); },
     {{"a.txt", "v1"}, {"a (2).txt", "v1 (altered on the way)"}}, {}, {"content nobody wrote at a (2).txt"}},
    {"the Todo note a start writes, which nobody wrote",
     [](ContentOracle& o) { o.may_appear("Welcome!"); }, {{"Todo.txt", "Welcome!"}}, {}, {}},
    {"a deleted version in a trash", [](ContentOracle& o) { note(o, "a.txt", "v1"); remove(o, "a.txt", "v1"); }, {},
     {"v1"}, {}},
    {"a deleted version back", [](ContentOracle& o) { note(o, "a.txt", "v1"); remove(o, "a.txt", "v1"); },
     {{"a.txt", "v1"}}, {}, {"replaced or deleted content is back at a.txt"}},
    {"a replaced version back under another name",
     [](ContentOracle& o) { note(o, "a.txt", "v1"); edit(o, "a.txt", "v1", "v2"); },
     {{"a.txt", "v2"}, {"b.txt", "v1"}}, {}, {"replaced or deleted content is back at b.txt"}},
    {"a deleted version brought back from the trash by hand",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       remove(o, "a.txt", "v1");
       o.restored("v1");
     },
     {{"a.txt", "v1"}}, {}, {}},
    {"a file taken out of Drive's trash into its second parent",
     [](ContentOracle& o) {
       note(o, "w/a.txt", "v1");
       remove(o, "w/a.txt", "v1");
       o.restored("v1");
       o.back_at("a.txt", "v1");
     },
     {{"a.txt", "v1"}}, {}, {}},
    {"a file taken out of Drive's trash is not at any other place",
     [](ContentOracle& o) {
       note(o, "w/a.txt", "v1");
       remove(o, "w/a.txt", "v1");
       o.restored("v1");
       o.back_at("a.txt", "v1");
     },
     {{"b.txt", "v1"}}, {}, {"b.txt holds \"v1\" at a place it was never given"}},
    {"a version too large to sync left open",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       o.left_open("v1");
     },
     {}, {}, {}},
    {"a note renamed on one side, its letter case on another",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       o.moved("a.txt", "b.txt", {{"a.txt", "v1"}}, false);
       o.moved("a.txt", "A.txt", {{"a.txt", "v1"}}, false);
     },
     {{"A.TXT", "v1"}}, {}, {}},
    {"a note Drive moved while a pass sending its rename ran may take the new name in the new folder",
     [](ContentOracle& o) { renamed_while_drive_moved_it(o, "w/b.txt"); },
     {{"w", std::nullopt}, {"y", std::nullopt}, {"z", std::nullopt}, {"y/b.txt", "v1"}}, {}, {}},
    {"a note Drive moved while a pass sending its rename ran, renamed where its folder has another name",
     [](ContentOracle& o) { renamed_while_drive_moved_it(o, "x/b.txt"); },
     {{"x", std::nullopt}, {"y", std::nullopt}, {"z", std::nullopt}, {"y/b.txt", "v1"}}, {}, {}},
    {"a note Drive moved while a pass sending its move to another folder ran keeps no mix of the two",
     [](ContentOracle& o) { renamed_while_drive_moved_it(o, "z/b.txt"); },
     {{"w", std::nullopt}, {"y", std::nullopt}, {"z", std::nullopt}, {"y/b.txt", "v1"}}, {}, {"y/b.txt holds"}},
    {"a note at a place it was never given", [](ContentOracle& o) { note(o, "a.txt", "v1"); }, {{"w/a.txt", "v1"}},
     {}, {"w/a.txt holds"}},
    {"a note that took a numbered name with nothing beside it", [](ContentOracle& o) { note(o, "a.txt", "v1"); },
     {{"a (2).txt", "v1"}}, {}, {"a numbered name with nothing beside it: a (2).txt"}},
    {"a note numbered beside another note of its name",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       note(o, "A.txt", "v2");
     },
     {{"a.txt", "v1"}, {"A (2).txt", "v2"}}, {}, {}},
    {"a note inside a folder that moved",
     [](ContentOracle& o) {
       o.folder_made("w");
       note(o, "w/a.txt", "v1");
       o.moved("w", "x/w", {{"w", std::nullopt}, {"w/a.txt", "v1"}}, false);
       o.folder_made("x");
     },
     {{"x", std::nullopt}, {"x/w", std::nullopt}, {"x/w/a.txt", "v1"}}, {}, {}},
    {"a conflict copy keeps Drive's side, named for its writer",
     [](ContentOracle& o) {
       both_sides_edited(o);
       conflict(o, kCopy, "theirs", "Device B", {{"w/a.txt", "mine"}, {kCopy, "theirs"}});
     },
     {{"w", std::nullopt}, {"w/a.txt", "mine"}, {kCopy, "theirs"}}, {}, {}},
    {"a conflict's sides swapped",
     [](ContentOracle& o) {
       o.folder_made("w");
       note(o, "w/a.txt", "v1");
       o.labelled("v1", "Device A");
       edit(o, "w/a.txt", "v1", "mine");
       o.written("theirs");
       o.edited("w/a.txt", "v1", "theirs");
       conflict(o, kCopy, "theirs", "Device B", {{"w/a.txt", "theirs"}, {kCopy, "mine"}});
     },
     {{"w", std::nullopt}, {"w/a.txt", "theirs"}, {kCopy, "mine"}}, {}, {"conflict copy w/a_conflict_Device-B"}},
    {"a conflict copy deleted, its version still the note's elsewhere",
     [](ContentOracle& o) {
       both_sides_edited(o);
       conflict(o, kCopy, "theirs", "Device B", {{"w/a.txt", "mine"}, {kCopy, "theirs"}});
       remove(o, kCopy, "theirs");
     },
     {{"w", std::nullopt}, {"w/a.txt", "mine"}}, {"theirs"}, {}},
    {"a deleted conflict copy back",
     [](ContentOracle& o) {
       both_sides_edited(o);
       const Tree now{{"w/a.txt", "mine"}, {kCopy, "theirs"}};
       conflict(o, kCopy, "theirs", "Device B", now);
       o.deleted(kCopy, "theirs");
       o.observe({&now});
     },
     {{"w", std::nullopt}, {"w/a.txt", "mine"}, {kCopy, "theirs"}}, {}, {"w/a_conflict_Device-B"}},
    {"a deleted conflict copy back in other letter case",
     [](ContentOracle& o) {
       both_sides_edited(o);
       conflict(o, kCopy, "theirs", "Device B", {{"w/a.txt", "mine"}, {kCopy, "theirs"}});
       o.deleted(kCopy, "theirs");
       const Tree upper{{"w/a.txt", "mine"}, {"w/a_CONFLICT_Device-B_20260101_000000.txt", "theirs"}};
       o.observe({&upper});
     },
     {{"w", std::nullopt}, {"w/a.txt", "mine"}, {"w/a_CONFLICT_Device-B_20260101_000000.txt", "theirs"}}, {},
     {"w/a_CONFLICT_Device-B"}},
    {"a copy deleted on the one side that held it, and another side's conflict copy of that name and version",
     [](ContentOracle& o) { copy_deleted_where_only_its_side_held_it(o, false); },
     {{"w", std::nullopt}, {"w/a.txt", "mine"}, {kCopy, "theirs"}}, {}, {}},
    {"a copy deleted on the one side that held it, back there beside another side's copy of it",
     [](ContentOracle& o) { copy_deleted_where_only_its_side_held_it(o, true); },
     {{"w", std::nullopt}, {"w/a.txt", "mine"}, {kCopy, "theirs"}}, {}, {"w/a_conflict_Device-B"}},
    {"a deleted copy another side got from Drive before the deletion reached there, still held there once Drive's "
     "tree is gone, is that copy",
     [](ContentOracle& o) { deleted_copy_held_by_another_side_when_the_root_went(o); },
     {{"a.txt", "mine"}, {"a_conflict_cloud_20260101_000000.txt", "edited"}}, {}, {}},
    {"a first sync's copy of a copy renamed onto its note's name, under the renamed copy's old name, may outlive a "
     "deletion there by a side that has not seen the rename",
     [](ContentOracle& o) { copy_renamed_onto_its_note_then_deleted_unseen(o, true, false); },
     {{"a.txt", "own"}, {kRenamedCopy, "edited"}}, {}, {}},
    {"a copy renamed onto its note's name, deleted under its old name by a side that has not seen the rename",
     [](ContentOracle& o) { copy_renamed_onto_its_note_then_deleted_unseen(o, false, false); },
     {{"a.txt", "own"}, {kRenamedCopy, "edited"}}, {}, {"replaced or deleted content is back at a_conflict"}},
    {"a copy renamed onto its note's name, shown under its old name by a side that had shown it before, is that copy",
     [](ContentOracle& o) { copy_renamed_onto_its_note_then_deleted_unseen(o, true, true); },
     {{"a.txt", "own"}, {kRenamedCopy, "edited"}}, {}, {"replaced or deleted content is back at a_conflict"}},
    {"a copy of the version a renamed copy held on Drive at its note's name, reached by way of another name and "
     "replaced there since, made under the copy's old name by a side that had seen neither, is a copy of its own",
     copy_renamed_onto_its_note_by_way_of_another_name_then_copied_again,
     {{"a.txt", "b-edit"}, {"a_conflict_Device-A_20260101_000000.txt", "edited"}, {"b.txt", "a-edit"}},
     {},
     {}},
    {"a copy Drive edited, deleted on one side and held on another when Drive trashed it, back out of Drive's "
     "trash with the edit, is that copy",
     copy_edited_on_drive_deleted_then_untrashed,
     {{"a.txt", "mine"}, {"a_conflict_Device-A_20260101_000000.txt", "edited"}},
     {},
     {}},
    {"a copy renamed onto its note's name while Drive edited it, back under its old name with Drive's edit, is that "
     "copy, whichever device Drive names for the edit",
     copy_renamed_onto_its_note_while_drive_edited_it,
     {{"a.txt", "a-edit"}, {"a_conflict_Device-A_20260101_000000.txt", "edited"}},
     {},
     {}},
    {"a copy a side made of a renamed copy's version after following that copy onto its note's name, under its old "
     "name, outlives an edit of the version there",
     renamed_copy_followed_then_copied_again,
     {{"a.txt", "b-edit"},
      {"a_conflict_Device-A_20260101_000000.txt", "a-edit"},
      {"a_conflict_Device-A_20260101_000000 (2).txt", "edited"}},
     {},
     {}},
    {"a copy that may follow its side's rename onto its note's name, first shown by that side later, is that copy",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       note(o, "a.txt", "b1");
       o.labelled("v1", "Device A");
       o.moved("a.txt", "A.txt", {{"a.txt", "v1"}}, false);
       o.copy_follows("a.txt", "A.txt", "Device A");
       const std::string copy = "a_conflict_Device-A_20260101_000000.txt";
       const Tree side_a{{"A.txt", "v1"}};
       const Tree side_b{{"a.txt", "b1"}, {copy, "v1"}};
       o.observe({&side_a, &side_b});
       o.observe({&side_b, &side_b});
       remove(o, copy, "v1");
     },
     {{"a.txt", "b1"}, {"a_conflict_Device-A_20260101_000000.txt", "v1"}}, {}, {"a_conflict_Device-A"}},
    {"a conflict copy made in a folder renamed elsewhere, edited since, arrives under the folder's new name",
     [](ContentOracle& o) {
       both_sides_edited(o);
       o.moved("w", "x", {{"w", std::nullopt}, {"w/a.txt", "mine"}}, false);
       conflict(o, kCopy, "theirs", "Device B", {{"w/a.txt", "mine"}, {kCopy, "theirs"}});
       edit(o, kCopy, "theirs", "edited");
       const Tree renamed{{"x/a.txt", "mine"}, {"x/a_conflict_Device-B_20260101_000000.txt", "edited"}};
       o.observe({&renamed});
     },
     {{"x", std::nullopt}, {"x/a.txt", "mine"}, {"x/a_conflict_Device-B_20260101_000000.txt", "edited"}}, {}, {}},
    {"a side's edit of a conflict copy, copied again elsewhere and then sent over the copy, keeps the copy's name",
     [](ContentOracle& o) {
       both_sides_edited(o);
       conflict(o, kCopy, "theirs", "Device B", {{"w/a.txt", "mine"}, {kCopy, "theirs"}});
       edit(o, kCopy, "theirs", "edited");
       o.written("other");
       o.edited(kCopy, "theirs", "other");
       conflict(o, kCopyOfCopy, "edited", "Device A",
                {{"w/a.txt", "mine"}, {kCopy, "other"}, {kCopyOfCopy, "edited"}});
       conflict(o, kCopyOfCopyB, "other", "Device B",
                {{"w/a.txt", "mine"}, {kCopy, "edited"}, {kCopyOfCopy, "edited"}, {kCopyOfCopyB, "other"}});
     },
     {{"w", std::nullopt},
      {"w/a.txt", "mine"},
      {kCopy, "edited"},
      {kCopyOfCopy, "edited"},
      {kCopyOfCopyB, "other"}},
     {},
     {}},
    {"a note whose upload's copy Drive lost before its side passed again follows the other upload's copy",
     [](ContentOracle& o) { upload_copied_then_lost(o, true); },
     {{"a_conflict_Device-B_20260101_000002.txt", "v2"}}, {}, {}},
    {"a note whose upload's copy Drive lost after its side passed does not",
     [](ContentOracle& o) { upload_copied_then_lost(o, false); },
     {{"a_conflict_Device-B_20260101_000002.txt", "v2"}}, {}, {"conflict copy a_conflict_Device-B"}},
    {"a side behind on a note whose own name is a copy's edits its old version, and the edit follows the note",
     behind_on_a_note_named_as_a_copy, kBehindSettled, {}, {}},
    {"a note moved behind the program's back outlives its note deleted elsewhere",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       o.moved("a.txt", "b.txt", {{"a.txt", "v1"}}, true);
       remove(o, "a.txt", "v1");
     },
     {{"b.txt", "v1"}}, {}, {}},
    {"a note moved behind the program's back onto a deleted note it is taken for outlives its own file deleted elsewhere",
     moved_unseen_onto_a_deleted_note_then_its_file_deleted_elsewhere, {{"a.txt", "v1"}}, {}, {}},
    {"a note moved behind the program's back, then deleted where it went",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       o.moved("a.txt", "b.txt", {{"a.txt", "v1"}}, true);
       remove(o, "b.txt", "v1");
     },
     {{"b.txt", "v1"}}, {}, {"replaced or deleted content is back at b.txt"}},
    {"a note edited elsewhere, moved behind the program's back into a folder renamed elsewhere and edited there",
     [](ContentOracle& o) {
       o.folder_made("w");
       note(o, "a.txt", "v1");
       o.moved("w", "x", {{"w", std::nullopt}}, false);
       edit(o, "a.txt", "v1", "theirs");
       o.moved("a.txt", "w/a.txt", {{"a.txt", "v1"}}, true);
       edit(o, "w/a.txt", "v1", "mine");
     },
     {{"a.txt", "theirs"}, {"x", std::nullopt}, {"x/a.txt", "mine"}}, {}, {}},
    {"a note deleted elsewhere, then moved behind the program's back into a folder another side renamed",
     [](ContentOracle& o) {
       o.folder_made("w");
       note(o, "a.txt", "v1");
       o.moved("w", "x", {{"w", std::nullopt}, {"a.txt", "v1"}}, false);
       remove(o, "a.txt", "v1");
       o.moved("a.txt", "w/a.txt", {{"w", std::nullopt}, {"a.txt", "v1"}}, true);
       edit(o, "w/a.txt", "v1", "v2");
     },
     {{"x", std::nullopt}, {"x/a.txt", "v2"}}, {}, {}},
    // Its version edited over elsewhere, the note is followed by its move alone.
    {"a note moved behind the program's back into a folder whose parent Drive renamed, then edited",
     [](ContentOracle& o) {
       o.folder_made("w");
       o.folder_made("w/x");
       o.moved("w", "v", {{"w", std::nullopt}, {"w/x", std::nullopt}}, false);
       note(o, "a.txt", "v1");
       edit(o, "a.txt", "v1", "v2");
       remove(o, "a.txt", "v2");
       o.moved("a.txt", "w/x/a.txt", {{"a.txt", "v1"}}, true);
       edit(o, "w/x/a.txt", "v1", "v3");
     },
     {{"v", std::nullopt}, {"v/x", std::nullopt}, {"v/x/a.txt", "v3"}}, {}, {}},
    {"a device's own copy left where its note moved away from, deleted there",
     [](ContentOracle& o) {
       copy_left_behind(o);
       remove(o, "a.txt", "v1");
     },
     {{"b.txt", "v1"}}, {}, {}},
    {"a device's own copy left where its note moved away from, both deleted",
     [](ContentOracle& o) {
       copy_left_behind(o);
       remove(o, "b.txt", "v1");
       remove(o, "a.txt", "v1");
     },
     {{"b.txt", "v1"}}, {}, {"b.txt holds \"v1\" at a place it was never given"}},
    {"a device's own copy left where its note moved away from, the note edited, then deleted at the old place",
     [](ContentOracle& o) {
       copy_left_behind(o);
       edit(o, "b.txt", "v1", "v2");
       remove(o, "a.txt", "v1");
     },
     {{"a.txt", "v1"}, {"b.txt", "v2"}}, {}, {}},
    {"a note that yielded its name to an older file of it, named for the device that uploaded it, holding an edit since",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       o.labelled("v1", "Device B");
       edit(o, "a.txt", "v1", "v2");
       o.labelled("v2", "Device A");
       o.may_yield("a.txt", "Device B");
       const Tree yielded{{"a_conflict_Device-B_20260101_000000.txt", "v2"}};
       o.observe({&yielded});
     },
     {{"a_conflict_Device-B_20260101_000000.txt", "v2"}}, {}, {}},
    {"a later upload that yielded its name as a copy named for the side goes where the side renamed its file",
     [](ContentOracle& o) { later_upload_yielded_then_renamed(o, "Device A"); }, {{"b.txt", "v2"}}, {}, {}},
    {"a copy named for another side stays out of the side's rename",
     [](ContentOracle& o) { later_upload_yielded_then_renamed(o, "Device B"); }, {{"b.txt", "v2"}}, {},
     {"b.txt holds \"v2\" at a place it was never given"}},
    {"a copy another side made of a side's version stays out of that side's rename, so a deletion at the note's "
     "place leaves it",
     [](ContentOracle& o) { copy_named_for_a_side_that_renamed_its_note(o, "Device C"); },
     {{"A.TXT", "a2"}, {"a_conflict_Device-A_20260101_000000.txt", "v1"}}, {}, {}},
    {"a side's own upload yielding its name follows the side's rename, so a deletion at the note's place takes it",
     [](ContentOracle& o) { copy_named_for_a_side_that_renamed_its_note(o, "Device A"); },
     {{"A.TXT", "a2"}, {"a_conflict_Device-A_20260101_000000.txt", "v1"}}, {},
     {"replaced or deleted content is back at a_conflict_Device-A_20260101_000000.txt"}},
    {"a file moved unseen whose old place a new note took is a new note that a deletion elsewhere does not reach",
     [](ContentOracle& o) { moved_unseen_then_deleted_elsewhere(o, true); }, {{"a.txt", "v2"}, {"b.txt", "v1"}}, {},
     {}},
    {"a file moved unseen back to a place it left before, taken for itself there, stays a new note that a "
     "deletion at the place it left does not reach",
     moved_unseen_back_then_deleted_at_its_left_place, {{"a.txt", "v1"}, {"b.txt", "v2"}}, {}, {}},
    {"a file moved unseen whose old place stayed empty goes with a deletion elsewhere",
     [](ContentOracle& o) { moved_unseen_then_deleted_elsewhere(o, false); }, {{"b.txt", "v1"}}, {},
     {"replaced or deleted content is back at b.txt"}},
    {"a folder that may follow a move of another of its place takes what it holds along",
     [](ContentOracle& o) {
       o.folder_made("x");
       o.folder_made("w");
       note(o, "w/a.txt", "v1");
       o.folder_may_follow("w", "x/w");
     },
     {{"x", std::nullopt}, {"x/w", std::nullopt}, {"x/w/a.txt", "v1"}}, {}, {}},
    {"a conflict copy of the very version its note holds, edited on the side whose file it is",
     [](ContentOracle& o) {
       note(o, "a.txt", "v1");
       const std::string copy = "a_conflict_Device-A_20260101_000000.txt";
       o.labelled("v1", "Device A");
       const Tree twice{{"a.txt", "v1"}, {copy, "v1"}};
       o.observe({&twice});
       edit(o, "a.txt", "v1", "v2");
     },
     {{"a.txt", "v1"}, {"a_conflict_Device-A_20260101_000000.txt", "v2"}}, {}, {}},
    {"a copy whose note came to hold the copy's very version, deleted at the note's place on the side whose file "
     "the copy is",
     [](ContentOracle& o) {
       copy_of_a_version_its_note_came_to_hold(o, true);
       remove(o, "a.txt", "v1");
     },
     {{"a.txt", "v1"}, {"a_conflict_Device-B_20260101_000001.txt", "b1"}}, {}, {}},
    {"a copy beside a note of another version: a deletion at the note's place reaches the note",
     [](ContentOracle& o) {
       copy_of_a_version_its_note_came_to_hold(o, false);
       remove(o, "a.txt", "v1");
     },
     {{"a.txt", "v1"}, {"a (2).txt", "b1"}}, {}, {"a.txt holds"}},
    {"a side's own upload that yielded its name as a copy, edited on Drive, goes where the side renames its file",
     [](ContentOracle& o) {
       copy_of_a_version_its_note_came_to_hold(o, false);
       edit(o, "a_conflict_Device-A_20260101_000000.txt", "v1", "d1");
       o.moved("a.txt", "n.txt", {{"a.txt", "v1"}}, false);
       o.copy_follows("a.txt", "n.txt", "Device A");
       edit(o, "n.txt", "d1", "e1");
     },
     {{"n.txt", "e1"}, {"a.txt", "b1"}}, {}, {}},
    {"a side's own upload that yields its name as a copy after the side moved its file, before its next pass, goes "
     "where the file went",
     [](ContentOracle& o) { copy_yielded_after_a_move(o, false); },
     {{"n.txt", "d1"}, {"a.txt", "b1"}}, {}, {}},
    {"a side's own upload that yields its name as a copy after the side's next pass stays at the copy's name",
     [](ContentOracle& o) { copy_yielded_after_a_move(o, true); },
     {{"n.txt", "d1"}, {"a.txt", "b1"}}, {}, {"n.txt holds"}},
    {"a side's note whose upload became a copy it has not seen goes, with its edit, where Drive renames the copy "
     "before the side's next pass",
     [](ContentOracle& o) { unseen_copy_of_an_upload_renamed(o, false, false); },
     {{"a.txt", "v1"}, {"u.txt", "b2"}}, {}, {}},
    {"a side's note stays out of where Drive renames its upload's copy after the side's next pass",
     [](ContentOracle& o) { unseen_copy_of_an_upload_renamed(o, true, false); },
     {{"a.txt", "v1"}, {"u.txt", "b2"}}, {}, {"u.txt holds"}},
    {"a side's note stays out of where Drive renames a copy the side already held",
     [](ContentOracle& o) { unseen_copy_of_an_upload_renamed(o, false, true); },
     {{"a.txt", "v1"}, {"u.txt", "b2"}}, {}, {"u.txt holds"}},
    {"a side's next pass may send its unmoved file's name over the copy its upload became",
     [](ContentOracle& o) { unseen_copy_of_an_upload_sent_back(o, false, true); },
     {{"a (2).txt", "v1"}, {"a.txt", "e1"}}, {}, {}},
    {"a side's next pass may send its unmoved file's name over the copy its upload became after Drive wrote over it",
     [](ContentOracle& o) { unseen_copy_of_an_upload_sent_back(o, true, true); },
     {{"a (2).txt", "v1"}, {"a.txt", "e1"}}, {}, {}},
    {"a copy of a side's upload stays at its own name until the side passes",
     [](ContentOracle& o) { unseen_copy_of_an_upload_sent_back(o, true, false); },
     {{"a (2).txt", "v1"}, {"a.txt", "e1"}}, {}, {"a.txt holds"}},
    {"a side's note that sent its edit over Drive's version, kept as a new copy named for the side, stays out of "
     "where Drive renames the copy",
     [](ContentOracle& o) { edit_sent_beside_a_copy_then_copy_renamed(o, "Device B", "v1"); },
     {{"a.txt", "theirs"}, {"u.txt", "b2"}}, {}, {"u.txt holds \"b2\" at a place it was never given"}},
    {"a side's note that sent its edit over Drive's version of another side's upload, kept as a new copy named for "
     "that side, stays out of where Drive renames the copy",
     [](ContentOracle& o) { edit_sent_beside_a_copy_then_copy_renamed(o, "Device A", "v1"); },
     {{"a.txt", "theirs"}, {"u.txt", "b2"}}, {}, {"u.txt holds \"b2\" at a place it was never given"}},
    {"a side's note that sent its edit over another side's edit, kept as a new copy named for that side, which "
     "still holds it at the note's place, stays out of where Drive renames the copy",
     [](ContentOracle& o) { edit_sent_beside_a_copy_then_copy_renamed(o, "Device A", "theirs"); },
     {{"a.txt", "theirs"}, {"u.txt", "b2"}}, {}, {"u.txt holds \"b2\" at a place it was never given"}},
    {"a side's note that sent its edit beside a new copy of Drive's version stays where it is",
     [](ContentOracle& o) { edit_sent_beside_a_copy_then_copy_renamed(o, "Device B", "v1"); },
     {{"a.txt", "b2"}, {"u.txt", "theirs"}}, {}, {}},
    {"a side's note whose Drive item another side's pass renamed to a copy's name carries its edit there, as the "
     "copy's own version, before the side's next pass ends",
     [](ContentOracle& o) { item_yielded_by_another_sides_pass(o, true); },
     {{"a.txt", "v1"}, {"a_conflict_cloud_20260101_000000.txt", "b2"}}, {}, {}},
    {"a side's note whose Drive item yielded its name carries no edit made after the side's next pass to the copy",
     [](ContentOracle& o) { item_yielded_by_another_sides_pass(o, false); },
     {{"a.txt", "v1"}, {"a_conflict_cloud_20260101_000000.txt", "b2"}}, {}, {"conflict copy a_conflict_cloud"}},
    {"a side's edit Drive never got of a note whose Drive item another side's pass renamed to a copy's name "
     "goes there as the copy's own version",
     [](ContentOracle& o) { edited_item_yielded_by_another_sides_pass(o, false); },
     {{"a.txt", "v1"},
      {"a_conflict_Device-C_20260101_000000.txt", "b2"},
      {"a_conflict_Device-C_20260101_000000_conflict_Device-C_20260101_000001.txt", "c1"}},
     {},
     {}},
    {"a side's version Drive had before the note's item yielded its name is no version of the copy",
     [](ContentOracle& o) { edited_item_yielded_by_another_sides_pass(o, true); },
     {{"a.txt", "v1"},
      {"a_conflict_Device-C_20260101_000000.txt", "b2"},
      {"a_conflict_Device-C_20260101_000000_conflict_Device-C_20260101_000001.txt", "c1"}},
     {},
     {"conflict copy a_conflict_Device-C_20260101_000000.txt holds"}},
    {"a side's edit Drive never got stays in its note beside an edit-edit conflict's copy another side made",
     edit_edit_copy_beside_an_unsent_edit,
     {{"a.txt", "b2"},
      {"a_conflict_Device-A_20260101_000000.txt", "d1"},
      {"a_conflict_Device-A_20260101_000001.txt", "a1"}},
     {},
     {}},
    {"a side's edit Drive never got is no version of an edit-edit conflict's copy another side made",
     edit_edit_copy_beside_an_unsent_edit,
     {{"a.txt", "b2"},
      {"a_conflict_Device-A_20260101_000000.txt", "b2"},
      {"a_conflict_Device-A_20260101_000001.txt", "a1"}},
     {},
     {"content lost", "a_conflict_Device-A_20260101_000000.txt holds \"b2\" at a place it was never given"}},
    {"a note made at another side's place follows that note's file after its first sync",
     [](ContentOracle& o) {
       note(o, "a.txt", "theirs");
       o.moved("a.txt", "b.txt", {{"a.txt", "theirs"}}, false);
       note(o, "a.txt", "mine");
       const std::string copy = "a_conflict_Device-A_20260101_000000.txt";
       o.labelled("theirs", "Device A");
       const Tree linked{{"a.txt", "mine"}, {copy, "theirs"}};
       o.observe({&linked});
     },
     {{"b.txt", "mine"}, {"a_conflict_Device-A_20260101_000000.txt", "theirs"}}, {}, {}},
    {"a note never linked to another's file stays out of its places",
     [](ContentOracle& o) {
       note(o, "a.txt", "theirs");
       o.moved("a.txt", "b.txt", {{"a.txt", "theirs"}}, false);
       note(o, "a.txt", "mine");
     },
     {{"b.txt", "mine"}, {"a.txt", "theirs"}}, {}, {"b.txt holds"}},
    {"a made folder dropped", [](ContentOracle& o) { o.folder_made("w"); }, {}, {},
     {"a folder made and never deleted is missing: w"}},
    {"a deleted empty folder back",
     [](ContentOracle& o) {
       o.folder_made("w");
       o.folder_deleted("w");
     },
     {{"w", std::nullopt}}, {}, {"a deleted empty folder came back: w"}},
    {"a deleted folder back for a note put in it elsewhere",
     [](ContentOracle& o) {
       o.folder_made("w");
       o.folder_deleted("w");
       note(o, "w/a.txt", "v1");
     },
     {{"w", std::nullopt}, {"w/a.txt", "v1"}}, {}, {}},
    {"a folder nobody made", [](ContentOracle&) {}, {{"w", std::nullopt}}, {}, {"a folder nobody made: w"}},
    {"a folder made where another side deleted one of Drive's before the deletion got there",
     [](ContentOracle& o) { folder_made_where_another_side_deleted_one(o, ContentOracle::FolderReach::DeletedLater); },
     {}, {}, {}},
    {"a folder made where another side deleted one that never reached Drive",
     [](ContentOracle& o) { folder_made_where_another_side_deleted_one(o, ContentOracle::FolderReach::Deleted); },
     {}, {}, {"a folder made and never deleted is missing: w"}},
    {"a folder its maker's running pass may have taken to Drive, trashed there meanwhile, may go",
     [](ContentOracle& o) {
       o.folder_made("w", true, 1);
       o.folder_deleted("w", [](int, int) { return ContentOracle::FolderReach::Maybe; });
     },
     {}, {}, {}},
    {"a folder linked to one moved onto its place goes with it under the old name",
     [](ContentOracle& o) {
       folder_moved_onto_one_made(o, true);
       o.folder_deleted("x");
     },
     {}, {}, {}},
    {"a folder on Drive before another moved onto its place stays when that one goes",
     [](ContentOracle& o) {
       folder_moved_onto_one_made(o, false);
       o.folder_deleted("x");
     },
     {}, {}, {"a folder made and never deleted is missing: w"}},
    {"a folder linked to one moved onto its place whose deletion was on its way may go",
     [](ContentOracle& o) {
       o.folder_made("x", true, 0);
       o.folder_deleted("x", [](int, int) { return ContentOracle::FolderReach::DeletedLater; });
       o.folder_made("w", true, 1);
       o.moved("x", "w", {{"x", std::nullopt}}, false, [](int made_by, int) { return made_by == 1; });
     },
     {}, {}, {}},
    {"a folder only Drive held, trashed with the root, may be missing where a rename here put it",
     [](ContentOracle& o) { renamed_above_one_only_drive_held(o, {"x"}); }, {{"x", std::nullopt}}, {}, {}},
    {"a folder trashed with the root that a device holds where a rename put it stays",
     [](ContentOracle& o) { renamed_above_one_only_drive_held(o, {"x", "x/s"}); }, {{"x", std::nullopt}}, {},
     {"a folder made and never deleted is missing: x/s"}},
    {"a folder a device made before its first sync, moved there as a new one, is not owed at its old place",
     [](ContentOracle& o) {
       o.folder_made("w", true, 1);
       o.folder_made("w/s", true, 1);
       o.folders_moved_as_new(1, "w/s");
       o.folder_made("w/x", true, 1);
     },
     {{"w", std::nullopt}, {"w/x", std::nullopt}}, {}, {}},
    {"a folder every device was set up with stays owed where one device moved its own as new",
     [](ContentOracle& o) {
       o.folder_made("w", true, 0);
       o.folder_made("w", true, 1);
       o.folders_moved_as_new(1, "w");
       o.folder_made("x", true, 1);
     },
     {{"x", std::nullopt}}, {}, {"a folder made and never deleted is missing: w"}},
    {"a folder linked to one renamed onto its place before its side saw the rename goes with it under the old name",
     [](ContentOracle& o) {
       folder_made_where_one_was_renamed_to(o, true);
       o.folder_deleted("x");
     },
     {}, {}, {}},
    {"a folder not linked to one renamed onto its place stays when that one goes under the old name",
     [](ContentOracle& o) {
       folder_made_where_one_was_renamed_to(o, false);
       o.folder_deleted("x");
     },
     {}, {}, {"a folder made and never deleted is missing: w"}},
    {"a folder linked to one renamed onto its place, deleted already on its way, may go",
     [](ContentOracle& o) {
       o.folder_made("x", true, 0);
       o.moved("x", "w", {{"x", std::nullopt}}, false);
       o.folder_deleted("x");
       o.folder_made("w", true, 1);
       o.folder_linked("w", "x");
     },
     {}, {}, {}},
    {"a folder carried into a new root folder, linked to one renamed onto its place, goes with it under the old name",
     [](ContentOracle& o) {
       folder_carried_where_one_was_renamed_to(o, true);
       o.folder_deleted("x");
     },
     {}, {}, {}},
    {"a folder carried into a new root folder and not linked stays when the one renamed onto its place goes",
     [](ContentOracle& o) {
       folder_carried_where_one_was_renamed_to(o, false);
       o.folder_deleted("x");
     },
     {}, {}, {"a folder made and never deleted is missing: work"}},
    {"a folder that left the place before the link is not linked there",
     [](ContentOracle& o) {
       o.folder_made("v", true, 1);
       o.moved("v", "w", {{"v", std::nullopt}}, false);
       o.moved("w", "u", {{"w", std::nullopt}}, false);
       o.folder_made("x", true, 0);
       o.moved("x", "w", {{"x", std::nullopt}}, false);
       o.carried_folder_linked("w", "x");
       o.folder_deleted("x");
     },
     {{"u", std::nullopt}}, {}, {}},
    {"what a folder taken for one deleted in its place holds goes where that one went",
     [](ContentOracle& o) {
       folder_moved_where_one_was_deleted(o);
       o.folder_taken_for("a");
     },
     {{"b", std::nullopt}, {"b/s", std::nullopt}}, {}, {}},
    {"a folder moved into its letter-case twin, then renamed there in letter case, is at its place",
     [](ContentOracle& o) { folder_moved_into_its_twin_then_renamed(o, "Work"); },
     {{"work", std::nullopt}, {"work/Work", std::nullopt}}, {}, {}},
    {"a folder moved into its letter-case twin, then renamed there in letter case, never lies in itself",
     [](ContentOracle& o) { folder_moved_into_its_twin_then_renamed(o, "Work"); },
     {{"work", std::nullopt}, {"work/Work", std::nullopt}, {"work/Work/Work", std::nullopt}}, {},
     {"a folder nobody made: work/Work/Work"}},
    {"a folder moved into its letter-case twin, then renamed there, never lies in itself under its old name",
     [](ContentOracle& o) { folder_moved_into_its_twin_then_renamed(o, "Other"); },
     {{"work", std::nullopt}, {"work/Other", std::nullopt}, {"work/WORK", std::nullopt},
      {"work/WORK/Other", std::nullopt}},
     {}, {"a folder nobody made: work/WORK/Other"}},
    {"a folder that may follow its twin's move into the other twin never lies in itself",
     [](ContentOracle& o) {
       folder_moved_into_its_twin(o);
       o.folder_made("Work", true, 0);
       o.folder_may_follow("Work", "work/WORK");
     },
     {{"work", std::nullopt}, {"work/WORK", std::nullopt}, {"work/WORK/Work", std::nullopt}}, {},
     {"a folder nobody made: work/WORK/Work"}},
    {"a folder renamed onto the name of one inside it, which may then follow a move, never lies in itself",
     [](ContentOracle& o) {
       o.folder_made("work", true, 1);
       o.folder_made("WORK (2)", true, 2);
       o.folder_made("x y", true, 1);
       o.moved("x y", "WORK (2)/x y", {{"work", std::nullopt}, {"WORK (2)", std::nullopt}, {"x y", std::nullopt}},
               false);
       o.moved("WORK (2)", "x y", {{"work", std::nullopt}, {"WORK (2)", std::nullopt}, {"WORK (2)/x y", std::nullopt}},
               false);
       o.folder_may_follow("x y", "work/x y");
     },
     {{"work", std::nullopt}, {"work/x y", std::nullopt}, {"work/x y/x y", std::nullopt}}, {},
     {"a folder nobody made: work/x y/x y"}},
    {"a folder moved into one that its letter-case twin holds never lies in itself by way of that one's places",
     [](ContentOracle& o) {
       folder_moved_into_its_twin(o);
       o.folder_made("b", true, 1);
       o.moved("b", "work/WORK/b", {{"work", std::nullopt}, {"work/WORK", std::nullopt}, {"b", std::nullopt}}, false);
       o.moved("work", "b/work", {{"work", std::nullopt}, {"work/WORK", std::nullopt}, {"b", std::nullopt}}, false);
     },
     {{"work", std::nullopt}, {"work/WORK", std::nullopt}, {"work/WORK/b", std::nullopt},
      {"work/WORK/b/work", std::nullopt}},
     {}, {"a folder nobody made: work/WORK/b/work"}},
    {"a folder moved into one another side renamed onto its own name lies there under that name",
     [](ContentOracle& o) {
       o.folder_made("a", true, 0);
       o.folder_made("w", true, 1);
       o.moved("w", "a", {{"a", std::nullopt}, {"w", std::nullopt}}, false);
       o.moved("a", "w/a", {{"a", std::nullopt}, {"w", std::nullopt}}, true);
     },
     {{"a", std::nullopt}, {"a/a", std::nullopt}}, {}, {}},
    {"what a folder not taken for one deleted in its place holds stays out of that one's places",
     folder_moved_where_one_was_deleted, {{"b", std::nullopt}, {"b/s", std::nullopt}}, {},
     {"a folder made and never deleted is missing: w/s", "a folder nobody made: b/s"}},
};

void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

class ContentOracleCases : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ContentOracleCases, Checks) {
  const OracleCase& c = GetParam();
  ContentOracle oracle;
  c.history(oracle);
  const auto faults = oracle.check({&c.live}, {&c.live}, c.trashes);
  ASSERT_EQ(faults.size(), c.faults.size()) << c.name << (faults.empty() ? "" : ": " + faults.front());
  for (std::size_t i = 0; i < faults.size(); ++i) EXPECT_TRUE(faults[i].starts_with(c.faults[i])) << faults[i];
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentOracleCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST(ContentOracle, ConflictCopyNames) {
  EXPECT_TRUE(is_conflict_copy_name("w/plan_conflict_PC_20250101_000000.txt"));
  EXPECT_TRUE(is_conflict_copy_name("w/plan_Conflict_PC_20250101_000000.txt"));
  EXPECT_FALSE(is_conflict_copy_name("w_conflict_x/plan.txt"));
  EXPECT_FALSE(is_conflict_copy_name("plan.txt"));
  EXPECT_EQ(conflict_copy_device("w/plan_conflict_My-PC_20250101_000000 (2).txt"), "My-PC");
  EXPECT_EQ(conflict_copy_device("readme_conflict_cloud_20250101_000000"), "cloud");
  EXPECT_EQ(conflict_copy_device("plan_conflict_.txt"), std::nullopt);
}

TEST(ContentOracle, PlaceKeys) {
  EXPECT_EQ(place_key("Work (2)/Notes (3).txt"), "work/notes.txt");
  EXPECT_EQ(place_key("archive.tar (2).gz"), "archive.tar.gz");
  EXPECT_EQ(place_key(".profile (2)"), ".profile");
  EXPECT_EQ(place_key("a (1).txt"), "a (1).txt");
}

struct LedgerCase {
  const char* name;
  // Each look: the places' contents (a device, then Drive) and whether the engine ran before.
  std::vector<std::pair<bool, std::vector<std::set<std::string>>>> looks;
  std::vector<std::set<std::string>> trashes;
  std::set<std::string> edited_over;
  std::size_t faults;
};

const LedgerCase kLedgerCases[] = {
    {"the engine trashed a deletion", {{false, {{"v"}, {"v"}}}, {false, {{}, {"v"}}}, {true, {{}, {}}}},
     {{"v"}, {"v"}}, {}, 0},
    {"the engine deleted for good on Drive", {{false, {{"v"}, {"v"}}}, {false, {{}, {"v"}}}, {true, {{}, {}}}},
     {{"v"}, {}}, {}, 1},
    {"the user's own deletion for good", {{false, {{"v"}, {}}}, {false, {{}, {}}}}, {{}, {}}, {}, 0},
    {"a version replaced by an edit", {{false, {{"v"}, {"v"}}}, {true, {{"w"}, {"w"}}}}, {{}, {}}, {"v"}, 0},
    {"a pull over a version that lives on elsewhere",
     {{false, {{"v"}, {"v"}}}, {true, {{"w"}, {"v"}}}, {false, {{"w"}, {}}}}, {{}, {}}, {}, 0},
};

class RemovalLedgerCases : public ::testing::TestWithParam<LedgerCase> {};

void PrintTo(const LedgerCase& c, std::ostream* out) { *out << c.name; }

TEST_P(RemovalLedgerCases, Checks) {
  const LedgerCase& c = GetParam();
  RemovalLedger ledger;
  for (const auto& [engine, places] : c.looks) {
    if (engine) {
      ledger.engine_looked(places);
    } else {
      ledger.simulation_looked(places);
    }
  }
  const auto faults = ledger.check({"A", "Drive"}, c.trashes, {}, c.edited_over);
  EXPECT_EQ(faults.size(), c.faults) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RemovalLedgerCases, ::testing::ValuesIn(kLedgerCases),
                         [](const ::testing::TestParamInfo<LedgerCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace qmrx::testing::sim
