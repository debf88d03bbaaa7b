// Whole passes with the real applier against the fake Google server: what a signed-in
// program does with uploads, downloads, moves, deletions and conflicting edits.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "app/conflict_actions.h"
#include "notes/files.h"
#include "notes/manager.h"
#include "support/sync_pass_world.h"
#include "sync/apply/conflict_copies_listing.h"
#include "sync/plan/conflict_names.h"
#include "sync/apply/drive_version_write.h"
#include "sync/db/database.h"
#include "sync/db/database_move_journal.h"
#include "sync/plan/content_hashes.h"
#include "sync/plan/local_names.h"
#include "util/fs.h"
#include "util/time.h"

namespace qmrx::testing {
namespace {

using sync::SyncState;

class PassWithApplier : public ::testing::Test {
 protected:
  PassWithApplier() : w(true) {}

  std::string id_of(const std::string& name) { return w.fake.find_by_name(name)->id; }
  bool has_file(const std::vector<std::string>& notes, std::string_view prefix, std::string_view content) {
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) {
      return n.starts_with(prefix) && n.ends_with("=" + std::string(content));
    });
  }
  std::size_t trash_count() const { return w.local_trash_files(); }

  // A note deleted here whose deletion has not reached Drive yet still holds its name: a
  // conflict copy made meanwhile under that very name (a copy of the same note made in the
  // same second) takes a numbered one. Taken for the deleted note edited, it would be
  // pushed into that note's Drive item, over a version other devices hold, instead of the
  // deletion sending that version to the trash. `during_the_pass`: deleted in the window
  // while the pass that makes the copy runs; else before a pass that dies first.
  void copy_made_where_a_deletion_is_on_its_way(bool during_the_pass) {
    const std::string copy_name = sync::conflict_copy_name("a.txt", "cloud", file_name_timestamp(w.clock.system_now()));
    w.seed_drive({{"a.txt", "one"}, {copy_name, "an older copy"}});
    w.run_pass();
    const std::string older = id_of(copy_name);
    w.write_note("a.txt", "mine");
    w.fake.set_content(id_of("a.txt"), "theirs");
    if (during_the_pass) {
      const sync::ApplyFn real = w.apply;
      w.apply = [&](sync::DriveSession& session, const std::string& root_id, const sync::PlanItem& item,
                    sync::SyncStats& stats) {
        if (item.action == sync::PlanAction::ConflictCopy) std::filesystem::remove(w.notes() / copy_name);
        return real(session, root_id, item, stats);
      };
      w.run_pass();
      w.apply = real;
    } else {
      std::filesystem::remove(w.notes() / copy_name);
      FailureScript unavailable;
      unavailable.status = 503;
      w.fake.fail("PATCH", "/drive/v3/files/" + older, unavailable, 10);
      w.run_pass();
      ASSERT_EQ(w.fake.file(older)->trashed, false) << "the deletion is still on its way";
      w.fake.clear_failures();
      w.run_pass();
    }
    w.run_pass();

    const std::vector<std::string> settled{"a.txt=mine", sync::numbered_name(copy_name, 2) + "=theirs"};
    EXPECT_EQ(w.local_notes(), settled);
    EXPECT_EQ(w.drive_notes(), settled);
    EXPECT_EQ(w.fake.file(older)->content, "an older copy");
    EXPECT_TRUE(w.fake.file(older)->trashed);
  }

  // The desk and the laptop edit a.txt; the laptop found its base on Drive, and while its
  // upload is on its way the desk pushes its own edit, which the upload then replaces unseen.
  void laptop_replaces_the_desks_edit_unseen(PassWorld& laptop) {
    w.write_note("a.txt", "desk edit");
    laptop.write_note("a.txt", "laptop edit");
    FailureScript race;
    race.meanwhile = [&] { w.run_pass(); };
    w.fake.fail("PATCH", "/upload/drive/v3/files/" + id_of("a.txt"), race);
    laptop.run_pass();
    ASSERT_EQ(w.drive_notes(), (std::vector<std::string>{"a.txt=laptop edit"}));
    ASSERT_EQ(w.local_notes(), (std::vector<std::string>{"a.txt=desk edit"}));
  }

  // The same, from a first sync of both, and then a pass of each.
  void both_push_at_once_and_settle(PassWorld& laptop) {
    w.seed_drive({{"a.txt", "one"}});
    w.run_pass();
    laptop.run_pass();
    laptop_replaces_the_desks_edit_unseen(laptop);
    if (HasFatalFailure()) return;
    w.run_pass();
    laptop.run_pass();
  }

  // A pass that reads what Drive holds of the note but whose download of it dies: the mirror
  // knows Drive's version, the note and its record do not.
  static void download_dies(PassWorld& device, const std::string& id) {
    FailureScript died;
    died.status = 500;
    device.fake.fail("GET", "/drive/v3/files/" + id, died, 100, "alt=media");
    device.run_pass();
    device.fake.clear_failures();
  }

  // The row a write of "two" into the note at `path` left when its pass died: `staged` once
  // its temporary file was complete.
  static void leave_write_row(PassWorld& device, const std::string& path, const std::string& id, bool tracked,
                              bool staged) {
    sync::PendingOp write;
    write.op_id = "write";
    write.kind = "local_write";
    write.path = path;
    write.remote_id = id;
    if (tracked) write.uid = device.db().entry_by_local_path(path).value()->uid;
    write.sha256 = sync::content_hashes("two").sha256;
    if (staged) {
      write.md5 = sync::content_hashes("two").md5;
      write.staged_at = "2026-12-15T00:00:00Z";
    }
    ASSERT_TRUE(device.db().put_pending_op(write));
  }

  PassWorld w;

  // Another device deletes the folder "f" (with "f/g" inside) and its pass trashes it on
  // Drive just before this device's move puts a note into `into`: that trash never saw the
  // note, so the folders come back with it rather than taking it into Drive's trash, and
  // every device ends with the note where it was moved.
  void note_moved_into_a_folder_trashed_just_before(const std::string& into) {
    PassWorld laptop(w.fake, "Laptop");
    w.seed_drive({{"f/", ""}, {"f/g/", ""}, {"a.txt", "one"}, {"b.txt", "keep"}});
    for (PassWorld* device : {&w, &laptop}) device->run_pass();
    std::filesystem::rename(w.notes() / "a.txt", w.notes() / into / "a.txt");
    std::filesystem::remove_all(laptop.notes() / "f");
    const std::string folder = id_of("f");
    bool trashed_first = false;
    FailureScript race;
    race.meanwhile = [&] {
      laptop.run_pass();
      trashed_first = w.fake.file(folder)->trashed;
    };
    w.fake.fail("PATCH", "/drive/v3/files/" + id_of("a.txt"), race);
    w.run_pass();
    ASSERT_TRUE(trashed_first);
    w.run_pass();
    laptop.run_pass();
    const std::vector<std::string> moved{"b.txt=keep", into + "/a.txt=one"};
    EXPECT_EQ(w.drive_notes(), moved);
    EXPECT_EQ(w.local_notes(), moved);
    EXPECT_EQ(laptop.local_notes(), moved);
    EXPECT_EQ(trash_count(), 0u);
    EXPECT_EQ(laptop.local_trash_files(), 0u);
  }
};

TEST_F(PassWithApplier, FirstSyncBringsBothSidesTogether) {
  w.seed_drive({{"a.txt", "alpha"}, {"docs/", ""}, {"docs/b.txt", "beta"}});
  w.write_note("mine.txt", "local");
  w.write_note("work/idea.txt", "idea");
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  const std::vector<std::string> both = {"a.txt=alpha", "docs/b.txt=beta", "mine.txt=local", "work/idea.txt=idea"};
  EXPECT_EQ(w.local_notes(), both);
  EXPECT_EQ(w.drive_notes(), both);
  // A second pass finds nothing to do.
  w.fake.clear_requests();
  w.run_pass();
  EXPECT_TRUE(w.fake.requests_to("/upload").empty());
  EXPECT_EQ(w.local_notes(), both);
}

TEST_F(PassWithApplier, EditsMovesAndDeletionsTravelBothWays) {
  w.seed_drive({{"pull.txt", "old"}, {"push.txt", "old"}, {"drive-renamed.txt", "r"}, {"local-renamed.txt", "l"},
                {"drive-deleted.txt", "d"}, {"local-deleted.txt", "x"}});
  w.run_pass();
  w.fake.set_content(id_of("pull.txt"), "new on drive");
  w.write_note("push.txt", "new here");
  w.fake.rename(id_of("drive-renamed.txt"), "renamed by drive.txt");
  std::filesystem::rename(w.notes() / "local-renamed.txt", w.notes() / "renamed here.txt");
  w.fake.trash(id_of("drive-deleted.txt"));
  std::filesystem::remove(w.notes() / "local-deleted.txt");
  w.run_pass();

  const std::vector<std::string> expected = {"pull.txt=new on drive", "push.txt=new here", "renamed by drive.txt=r",
                                             "renamed here.txt=l"};
  EXPECT_EQ(w.local_notes(), expected);
  EXPECT_EQ(w.drive_notes(), expected);
  EXPECT_TRUE(w.fake.find_by_name("local-deleted.txt")->trashed);
  EXPECT_EQ(trash_count(), 1u);  // the note Drive deleted, kept in the program's trash
  EXPECT_EQ(w.status().state, SyncState::Synced);
}

TEST_F(PassWithApplier, ConflictingEditsKeepBothVersionsOnBothSides) {
  w.seed_drive({{"a.txt", "one"}});
  w.run_pass();
  w.write_note("a.txt", "mine");
  w.fake.set_content(id_of("a.txt"), "theirs");
  w.run_pass();
  const auto local = w.local_notes();
  ASSERT_EQ(local.size(), 2u);
  EXPECT_TRUE(has_file(local, "a.txt", "mine"));
  EXPECT_TRUE(has_file(local, "a_conflict_", "theirs"));
  EXPECT_EQ(w.drive_notes(), local);
  EXPECT_EQ(w.status().state, SyncState::Conflict);
  EXPECT_EQ(w.db().open_conflicts().value().size(), 1u);
}

// A conflict copy a killed pass made before recording it, edited before the next pass, is
// that copy: Drive's version is not copied again. A first sync's copy too, whose note no
// entry tracked before: the next pass links the note to Drive's item and sends it.
TEST_F(PassWithApplier, AConflictCopyAKilledPassMadeAndTheUserEditedIsNotMadeAgain) {
  for (const bool first_sync : {false, true}) {
    SCOPED_TRACE(first_sync ? "a first sync's copy" : "an edit met by an edit");
    PassWorld w(true);
    if (first_sync) {
      w.seed_drive({{"a.txt", "theirs"}});
      w.write_note("a.txt", "mine");
    } else {
      w.seed_drive({{"a.txt", "one"}});
      w.run_pass();
      w.write_note("a.txt", "mine");
      w.fake.set_content(w.fake.find_by_name("a.txt")->id, "theirs");
    }
    ASSERT_TRUE(w.db().connection().execute_batch(
        "CREATE TEMP TRIGGER killed BEFORE INSERT ON conflicts BEGIN SELECT RAISE(ABORT, 'killed'); END"));
    w.run_pass();
    ASSERT_TRUE(w.db().connection().execute_batch("DROP TRIGGER killed"));
    const auto made = w.local_notes();
    ASSERT_EQ(made.size(), 2u);
    ASSERT_TRUE(has_file(made, "a_conflict_", "theirs"));
    const std::string copy = made[1].substr(0, made[1].find('='));

    w.write_note(copy, "theirs, edited");
    w.run_pass();
    w.run_pass();
    const std::vector<std::string> settled{"a.txt=mine", copy + "=theirs, edited"};
    EXPECT_EQ(w.local_notes(), settled);
    EXPECT_EQ(w.drive_notes(), settled);
    const auto conflicts = w.db().open_conflicts().value();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].copy_path, copy);
    EXPECT_TRUE(w.db().pending_ops().value().empty());
  }
}

// Where the file system refuses the no-replace rename flag, a copy is linked into place and
// its temporary name removed after. A pass killed in between leaves the copy under both
// names: it was made all the same, and the next pass records it rather than copying Drive's
// version a second time, wherever a move in the window took the copy since.
TEST_F(PassWithApplier, AConflictCopyLinkedIntoPlaceByAPassKilledBeforeItsTemporaryNameWentIsNotMadeAgain) {
  struct Case {
    std::string name;
    bool first_sync;
    // What happens to the copy before the next pass; gives its path then.
    std::function<std::string(PassWorld&, const std::string&)> before_next_pass;
    std::string copy_holds = "theirs";
  };
  const std::vector<Case> cases{
      {"an edit met by an edit, left as it was", false, [](PassWorld&, const std::string& copy) { return copy; }},
      {"a first sync's copy, edited in place by another program", true,
       [](PassWorld& w, const std::string& copy) {
         std::ofstream(w.notes() / copy, std::ios::in | std::ios::out | std::ios::trunc) << "theirs, edited";
         return copy;
       },
       "theirs, edited"},
      {"moved into a folder in the window", false,
       [](PassWorld& w, const std::string& copy) {
         const std::string moved = "kept/" + copy;
         std::filesystem::create_directories(w.notes() / "kept");
         std::filesystem::rename(w.notes() / copy, w.notes() / moved);
         EXPECT_TRUE(w.db().record_local_move(copy, moved, sync::journal_folder_text(w.notes())));
         return moved;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld w(true);
    if (c.first_sync) {
      w.seed_drive({{"a.txt", "theirs"}});
      w.write_note("a.txt", "mine");
    } else {
      w.seed_drive({{"a.txt", "one"}});
      w.run_pass();
      w.write_note("a.txt", "mine");
      w.fake.set_content(w.fake.find_by_name("a.txt")->id, "theirs");
    }
    // The copy's record is refused, and its temporary name is given back: what a kill
    // between the link and the removal of the old name leaves.
    ASSERT_TRUE(w.db().connection().execute_batch(
        "CREATE TEMP TRIGGER killed BEFORE INSERT ON conflicts BEGIN SELECT RAISE(ABORT, 'killed'); END"));
    w.run_pass();
    ASSERT_TRUE(w.db().connection().execute_batch("DROP TRIGGER killed"));
    const auto ops = w.db().pending_ops().value();
    ASSERT_EQ(ops.size(), 1u);
    ASSERT_TRUE(ops[0].staged_at);
    const std::string copy = ops[0].path;
    const auto temp = sync::applier::recorded_write_temp(w.notes(), ops[0].op_id);
    ASSERT_EQ(::link((w.notes() / copy).c_str(), temp.c_str()), 0) << std::strerror(errno);

    const std::string moved = c.before_next_pass(w, copy);
    w.run_pass();
    w.run_pass();
    const std::vector<std::string> settled{"a.txt=mine", moved + "=" + c.copy_holds};
    EXPECT_EQ(w.local_notes(), settled);
    EXPECT_EQ(w.drive_notes(), settled);
    const auto conflicts = w.db().open_conflicts().value();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].copy_path, moved);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(w.db().pending_ops().value().empty());
  }
}

// Killed before its copy was renamed into place, the pass made no copy: the next one does
// not take Drive's version for kept, and keeps it as a copy.
TEST_F(PassWithApplier, AConflictCopyAKilledPassNeverRenamedIntoPlaceIsMadeByTheNextPass) {
  w.seed_drive({{"a.txt", "one"}});
  w.run_pass();
  w.write_note("a.txt", "mine");
  w.fake.set_content(id_of("a.txt"), "theirs");
  sync::PendingOp write;
  write.op_id = "copy";
  write.kind = "conflict_copy";
  write.path = "a_conflict_cloud_20261201_000000.txt";
  write.remote_id = id_of("a.txt");
  write.sha256 = sync::content_hashes("theirs").sha256;
  write.md5 = sync::content_hashes("theirs").md5;
  write.staged_at = "2026-12-15T00:00:00Z";
  ASSERT_TRUE(w.db().put_pending_op(write));
  const auto temp = sync::applier::recorded_write_temp(w.notes(), "copy");
  std::ofstream(temp) << "theirs";

  w.run_pass();
  w.run_pass();
  const auto local = w.local_notes();
  ASSERT_EQ(local.size(), 2u);
  EXPECT_TRUE(has_file(local, "a.txt", "mine"));
  EXPECT_TRUE(has_file(local, "a_conflict_", "theirs"));
  EXPECT_EQ(w.drive_notes(), local);
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(w.db().pending_ops().value().empty());
}

TEST_F(PassWithApplier, AConflictCopyDoesNotTakeTheNameOfANoteDeletedDuringThePass) {
  copy_made_where_a_deletion_is_on_its_way(true);
}

TEST_F(PassWithApplier, AConflictCopyLeavesTheNameOfANoteWhoseDeletionIsOnItsWay) {
  copy_made_where_a_deletion_is_on_its_way(false);
}

TEST_F(PassWithApplier, TwoDevicesPushingOneNoteAtOnceKeepBothVersions) {
  PassWorld laptop(w.fake, "Laptop");
  // The desk's next pass keeps its edit instead of pulling the laptop's over it.
  both_push_at_once_and_settle(laptop);
  if (HasFatalFailure()) return;
  const auto settled = w.local_notes();
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_TRUE(has_file(settled, "a.txt", "desk edit"));
  EXPECT_TRUE(has_file(settled, "a_conflict_Laptop_", "laptop edit"));
  EXPECT_EQ(laptop.local_notes(), settled);
  EXPECT_EQ(w.drive_notes(), settled);
  EXPECT_EQ(w.status().state, SyncState::Conflict);
  EXPECT_EQ(laptop.status().state, SyncState::Synced);
}

// "Keep both" on the desk: both versions become ordinary notes on both devices, so no
// window, tree mark or count there shows the conflict again.
TEST_F(PassWithApplier, KeepBothEndsTheConflictOnEveryDevice) {
  PassWorld laptop(w.fake, "Laptop");
  both_push_at_once_and_settle(laptop);
  if (HasFatalFailure()) return;
  const auto copies = sync::list_conflict_copies(w.notes());
  ASSERT_EQ(copies.size(), 1u);
  ASSERT_EQ(sync::list_conflict_copies(laptop.notes()), copies);

  // What the window does: the files first, through the notes manager and its journal, then
  // the records.
  auto journal = sync::DatabaseMoveJournal::open(w.worker.db_path, w.notes());
  ASSERT_TRUE(journal);
  notes::NotesManager manager(w.notes(), w.session().trash_dir, w.session().file_lock, std::move(*journal));
  ASSERT_TRUE(app::settle_conflict_files(manager, copies[0], ui::ConflictChoice{ui::ConflictChoice::KeepBoth{}}, false));
  const auto records = w.db().open_conflicts().value();
  for (const auto& record : records) ASSERT_TRUE(w.db().resolve_conflict(record.id));
  w.run_pass();
  laptop.run_pass();

  // "a (Laptop_{time}).txt"
  const std::string kept = sync::kept_copy_name(copies[0].copy_path);
  ASSERT_TRUE(kept.starts_with("a (Laptop_")) << kept;
  const std::vector<std::string> both{kept + "=laptop edit", "a.txt=desk edit"};
  for (PassWorld* device : {&w, &laptop}) {
    EXPECT_TRUE(sync::list_conflict_copies(device->notes()).empty());
    EXPECT_EQ(device->local_notes(), both);
    EXPECT_EQ(device->status().state, SyncState::Synced);
    EXPECT_TRUE(device->db().open_conflicts().value().empty());
  }
  EXPECT_EQ(w.drive_notes(), both);
}

TEST_F(PassWithApplier, EditsMadeInTurnOnTwoDevicesPullWithoutConflicts) {
  PassWorld laptop(w.fake, "Laptop");
  w.seed_drive({{"a.txt", "one"}});
  w.run_pass();
  laptop.run_pass();
  // Two pushes here before the laptop syncs: the second was made on the first, which the
  // laptop never had.
  w.write_note("a.txt", "two");
  w.run_pass();
  w.write_note("a.txt", "three");
  w.run_pass();
  laptop.run_pass();
  EXPECT_EQ(laptop.local_notes(), (std::vector<std::string>{"a.txt=three"}));
  // An edit made on the laptop's copy of this device's version.
  laptop.write_note("a.txt", "four");
  laptop.run_pass();
  w.run_pass();
  EXPECT_EQ(w.local_notes(), (std::vector<std::string>{"a.txt=four"}));
  EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"a.txt=four"}));
  for (PassWorld* device : {&w, &laptop}) {
    EXPECT_EQ(device->status().state, SyncState::Synced);
    EXPECT_TRUE(device->db().open_conflicts().value().empty());
  }
}

TEST_F(PassWithApplier, AnEditReplacedUnseenIsKeptEvenAfterAThirdDeviceBuiltOnTheReplacement) {
  PassWorld laptop(w.fake, "Laptop");
  PassWorld tablet(w.fake, "Tablet");
  w.seed_drive({{"a.txt", "one"}});
  for (PassWorld* device : {&w, &laptop, &tablet}) device->run_pass();
  laptop_replaces_the_desks_edit_unseen(laptop);
  if (HasFatalFailure()) return;
  // The tablet takes the laptop's version and edits it before the desk syncs again.
  tablet.run_pass();
  tablet.write_note("a.txt", "tablet edit");
  tablet.run_pass();
  ASSERT_EQ(w.drive_notes(), (std::vector<std::string>{"a.txt=tablet edit"}));

  w.run_pass();
  for (PassWorld* device : {&laptop, &tablet}) device->run_pass();
  const auto settled = w.local_notes();
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_TRUE(has_file(settled, "a.txt", "desk edit"));
  EXPECT_TRUE(has_file(settled, "a_conflict_Tablet_", "tablet edit"));
  EXPECT_EQ(w.drive_notes(), settled);
  EXPECT_EQ(laptop.local_notes(), settled);
  EXPECT_EQ(tablet.local_notes(), settled);
}

// The laptop's upload replaced the desk's edit unseen, and the note was then trashed on
// Drive: that deletion took the laptop's version only. The desk's stays, says so, and goes
// up again.
TEST_F(PassWithApplier, AnEditReplacedUnseenThenTrashedOnDriveStaysAndGoesUpAgain) {
  PassWorld laptop(w.fake, "Laptop");
  w.seed_drive({{"a.txt", "one"}});
  w.run_pass();
  laptop.run_pass();
  laptop_replaces_the_desks_edit_unseen(laptop);
  if (HasFatalFailure()) return;
  w.fake.trash(id_of("a.txt"));
  ASSERT_EQ(w.drive_notes(), std::vector<std::string>{});

  w.run_pass();
  EXPECT_EQ(w.local_notes(), (std::vector<std::string>{"a.txt=desk edit"}));
  EXPECT_EQ(trash_count(), 0u);
  EXPECT_EQ(w.status().state, SyncState::Conflict);
  w.run_pass();
  laptop.run_pass();
  EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"a.txt=desk edit"}));
  EXPECT_EQ(laptop.local_notes(), (std::vector<std::string>{"a.txt=desk edit"}));
}

TEST_F(PassWithApplier, EditsMadeInTurnOnThreeDevicesPullWithoutConflicts) {
  PassWorld laptop(w.fake, "Laptop");
  PassWorld tablet(w.fake, "Tablet");
  w.seed_drive({{"a.txt", "one"}});
  for (PassWorld* device : {&w, &laptop, &tablet}) device->run_pass();
  w.write_note("a.txt", "desk");
  w.run_pass();
  laptop.run_pass();
  laptop.write_note("a.txt", "laptop");
  laptop.run_pass();
  tablet.run_pass();
  tablet.write_note("a.txt", "tablet");
  tablet.run_pass();
  for (PassWorld* device : {&w, &laptop, &tablet}) {
    device->run_pass();
    EXPECT_EQ(device->local_notes(), (std::vector<std::string>{"a.txt=tablet"}));
    EXPECT_EQ(device->status().state, SyncState::Synced);
    EXPECT_TRUE(device->db().open_conflicts().value().empty());
  }
}

// A pull that wrote the note and died before recording it leaves the note holding a version
// Drive had after this device's sync; the laptop's next edit was built on that version, so
// the note holds no edit of its own and takes the laptop's, without a conflict copy.
TEST_F(PassWithApplier, ANoteHoldingAVersionDriveBuiltOnSinceTakesDrivesContent) {
  PassWorld laptop(w.fake, "Laptop");
  w.seed_drive({{"a.txt", "one"}});
  for (PassWorld* device : {&w, &laptop}) device->run_pass();
  laptop.write_note("a.txt", "two");
  laptop.run_pass();
  // What the pull of "two" left before it could record it.
  w.write_note("a.txt", "two");
  laptop.write_note("a.txt", "three");
  laptop.run_pass();
  w.run_pass();
  EXPECT_EQ(w.local_notes(), (std::vector<std::string>{"a.txt=three"}));
  EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"a.txt=three"}));
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_TRUE(w.db().open_conflicts().value().empty());
}

// The same for a note a download wrote and died before recording: not a first sync of two
// versions, as nothing of its own is in it, whether another device built on that version
// since or a program that does not tag its uploads edited it.
TEST_F(PassWithApplier, ANoteADownloadWroteUnrecordedAndDriveBuiltOnSinceTakesDrivesContent) {
  const std::vector<std::pair<std::string, std::function<void(PassWorld&)>>> cases{
      {"uploaded over", [](PassWorld& laptop) {
         laptop.write_note("a.txt", "three");
         laptop.run_pass();
       }},
      {"edited by hand", [](PassWorld& laptop) { laptop.fake.set_content(laptop.fake.find_by_name("a.txt")->id, "three"); }},
  };
  for (const auto& [name, edit_since] : cases) {
    SCOPED_TRACE(name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    for (PassWorld* device : {&desk, &laptop}) device->run_pass();
    laptop.write_note("a.txt", "two");
    laptop.run_pass();
    desk.write_note("a.txt", "two");
    edit_since(laptop);
    desk.run_pass();
    EXPECT_EQ(desk.local_notes(), (std::vector<std::string>{"a.txt=three"}));
    EXPECT_EQ(desk.drive_notes(), (std::vector<std::string>{"a.txt=three"}));
    EXPECT_TRUE(desk.db().open_conflicts().value().empty());
  }
}

// A note a download or pull wrote and died before recording, then deleted on Drive, holds
// nothing of its own: the row of the write says so, and the deletion stands, whether Drive
// deleted that very version or one built on it since.
TEST_F(PassWithApplier, ANoteADownloadWroteUnrecordedThenDeletedOnDriveGoesWithTheDeletion) {
  const auto deleted_there = [](PassWorld& laptop) {
    std::filesystem::remove(laptop.notes() / "a.txt");
    laptop.run_pass();
  };
  const std::vector<std::pair<std::string, std::function<void(PassWorld&)>>> cases{
      {"that version deleted", deleted_there},
      {"a version built on it deleted",
       [&](PassWorld& laptop) {
         laptop.write_note("a.txt", "three");
         laptop.run_pass();
         deleted_there(laptop);
       }},
      {"that version deleted for good", [](PassWorld& laptop) { laptop.fake.remove(laptop.fake.find_by_name("a.txt")->id); }},
  };
  for (const auto& [name, delete_since] : cases) {
    SCOPED_TRACE(name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({{"a.txt", "one"}, {"b.txt", "keep"}});
    for (PassWorld* device : {&desk, &laptop}) device->run_pass();
    laptop.write_note("a.txt", "two");
    laptop.run_pass();
    // The pull of "two" read what Drive holds, wrote the note and died before recording it.
    download_dies(desk, desk.fake.find_by_name("a.txt")->id);
    leave_write_row(desk, "a.txt", desk.fake.find_by_name("a.txt")->id, true, true);
    desk.write_note("a.txt", "two");
    delete_since(laptop);
    desk.run_pass();
    EXPECT_EQ(desk.local_notes(), (std::vector<std::string>{"b.txt=keep"}));
    EXPECT_EQ(desk.drive_notes(), (std::vector<std::string>{"b.txt=keep"}));
    EXPECT_TRUE(desk.db().open_conflicts().value().empty());
    EXPECT_EQ(desk.status().state, SyncState::Synced);
  }
}

// The user deletes a note here and, before the next pass, makes one of that name holding
// just what another device wrote into it and then deleted, unseen here. No write of this
// device put that text there: the note is the user's, stays and goes up.
TEST_F(PassWithApplier, ANoteMadeAgainWithTheTextDriveDeletedUnseenStaysAndGoesUp) {
  for (const std::string text : {"two", ""}) {
    SCOPED_TRACE(text.empty() ? "empty" : text);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({{"a.txt", "one"}, {"b.txt", "keep"}});
    for (PassWorld* device : {&desk, &laptop}) device->run_pass();
    std::filesystem::remove(desk.notes() / "a.txt");
    laptop.write_note("a.txt", text);
    laptop.run_pass();
    std::filesystem::remove(laptop.notes() / "a.txt");
    laptop.run_pass();

    desk.write_note("a.txt", text);
    desk.run_pass();
    desk.run_pass();
    const std::vector<std::string> both{"a.txt=" + text, "b.txt=keep"};
    EXPECT_EQ(desk.local_notes(), both);
    EXPECT_EQ(desk.drive_notes(), both);
    EXPECT_EQ(desk.local_trash_files(), 0u);
  }
}

// A folder deleted here whose note was edited on Drive just before the note's own trash: the
// note stays and so does the folder, which never takes the edit to the trash with it.
TEST_F(PassWithApplier, AFolderWaitsForANoteWhoseTrashWasRefusedForAnEditMadeMeanwhile) {
  w.seed_drive({{"f/", ""}, {"f/n.txt", "one"}, {"b.txt", "keep"}});
  w.run_pass();
  std::filesystem::remove_all(w.notes() / "f");
  const std::string id = id_of("n.txt");
  FailureScript edited;
  edited.meanwhile = [&] { w.fake.set_content(id, "edited on Drive"); };
  w.fake.fail("GET", "/drive/v3/files/" + id, edited);
  w.run_pass();
  EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"b.txt=keep", "f/n.txt=edited on Drive"}));
  w.run_pass();
  EXPECT_EQ(w.local_notes(), (std::vector<std::string>{"b.txt=keep", "f/n.txt=edited on Drive"}));
  EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"b.txt=keep", "f/n.txt=edited on Drive"}));
}

// A note renamed in the window just before the pass moves its folder as Drive did, then
// deleted on Drive: the journalled rename follows the folder, so the note is still known
// and goes with the deletion rather than up again as a new one.
TEST_F(PassWithApplier, ANoteRenamedInTheWindowBeforeThePassMovesItsFolderStaysKnown) {
  w.seed_drive({{"f/", ""}, {"f/n.txt", "one"}, {"b.txt", "keep"}});
  w.run_pass();
  w.fake.rename(id_of("f"), "g");
  w.fake.trash(id_of("n.txt"));
  bool renamed = false;
  const sync::ApplyFn apply = [&](sync::DriveSession& session, const std::string& root, const sync::PlanItem& item,
                                  sync::SyncStats& stats) {
    if (!renamed && item.action == sync::PlanAction::MoveLocal) {
      renamed = true;
      std::filesystem::rename(w.notes() / "f/n.txt", w.notes() / "f/N.txt");
      EXPECT_TRUE(w.db().record_local_move("f/n.txt", "f/N.txt", sync::journal_folder_text(w.notes())));
    }
    return w.apply(session, root, item, stats);
  };
  sync::sync_pass(w.worker, apply);
  w.run_pass();
  EXPECT_TRUE(renamed);
  EXPECT_EQ(w.local_notes(), (std::vector<std::string>{"b.txt=keep"}));
  EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"b.txt=keep"}));
}

// A note renamed in the window just before the pass deletes it as Drive did, while Drive
// gave its name to another note: the journalled rename still names the old note, so the
// note placed under that name is not carried along when the rename is replayed, and the
// renamed note goes with the deletion.
TEST_F(PassWithApplier, ANameLeftByAWindowRenameNotYetReplayedIsNotTakenByTheNoteDrivePutThere) {
  struct Case {
    std::string name;
    // Returns the Drive id of the note now under the name.
    std::function<std::string(FakeGoogle&, const std::string& root)> on_drive;
  };
  const std::vector<Case> cases{
      {"a tracked note Drive moved onto the name",
       [](FakeGoogle& fake, const std::string& root) {
         const std::string moved = fake.find_by_name("b.txt")->id;
         fake.trash(fake.find_by_name("a.txt")->id);
         EXPECT_TRUE(fake.move(moved, root));
         fake.rename(moved, "a.txt");
         return moved;
       }},
      {"a new note Drive made under the name",
       [](FakeGoogle& fake, const std::string& root) {
         fake.trash(fake.find_by_name("a.txt")->id);
         fake.trash(fake.find_by_name("b.txt")->id);
         return fake.add_file("a.txt", root, "two");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld device(true);
    const std::string root = device.seed_drive({{"a.txt", "one"}, {"f/", ""}, {"f/b.txt", "two"}});
    device.run_pass();
    const std::string id = c.on_drive(device.fake, root);
    bool renamed = false;
    const sync::ApplyFn apply = [&](sync::DriveSession& session, const std::string& root_id,
                                    const sync::PlanItem& item, sync::SyncStats& stats) {
      if (!renamed && item.action == sync::PlanAction::DeleteLocal) {
        renamed = true;
        std::filesystem::rename(device.notes() / "a.txt", device.notes() / "c.txt");
        EXPECT_TRUE(device.db().record_local_move("a.txt", "c.txt", sync::journal_folder_text(device.notes())));
      }
      return device.apply(session, root_id, item, stats);
    };
    sync::sync_pass(device.worker, apply);
    device.run_pass();
    EXPECT_TRUE(renamed);
    EXPECT_EQ(device.local_notes(), (std::vector<std::string>{"a.txt=two"}));
    EXPECT_EQ(device.drive_notes(), (std::vector<std::string>{"a.txt=two"}));
    // The other device's note itself stays, untouched.
    const auto kept = device.fake.file(id);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->trashed);
    EXPECT_EQ(kept->content, "two");
  }
}

// A pull or download that wrote Drive's version and died before recording it leaves its
// record of the write: the next pass knows the note holds that version and nothing of its
// own, and takes what a program that does not tag its uploads wrote there since.
TEST_F(PassWithApplier, AWriteOfDrivesVersionThatDiedBeforeItsRecordIsRecordedByTheNextPass) {
  struct Case {
    std::string name;
    bool tracked;
    std::function<void(FakeGoogle&, const std::string&)> since;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases{
      {"a pull, edited since by a program that does not tag", true,
       [](FakeGoogle& fake, const std::string& id) { fake.set_content(id, "three"); },
       {"a.txt=three", "b.txt=keep"}},
      {"a download, renamed since", false, [](FakeGoogle& fake, const std::string& id) { fake.rename(id, "c.txt"); },
       {"b.txt=keep", "c.txt=two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    if (c.tracked) {
      desk.seed_drive({{"a.txt", "one"}, {"b.txt", "keep"}});
    } else {
      desk.seed_drive({{"b.txt", "keep"}});
    }
    for (PassWorld* device : {&desk, &laptop}) device->run_pass();
    laptop.write_note("a.txt", "two");
    laptop.run_pass();
    const std::string id = desk.fake.find_by_name("a.txt")->id;
    download_dies(desk, id);
    leave_write_row(desk, "a.txt", id, c.tracked, false);
    desk.write_note("a.txt", "two");
    c.since(desk.fake, id);
    desk.run_pass();
    EXPECT_EQ(desk.local_notes(), c.after);
    EXPECT_EQ(desk.drive_notes(), c.after);
    EXPECT_TRUE(desk.db().open_conflicts().value().empty());
    EXPECT_TRUE(desk.db().pending_ops().value().empty());
  }
}

// A pull or download that renamed Drive's version into place and died before recording it,
// the note then edited, deleted or moved away with its folder here before the next pass:
// the write's temporary file is gone, so what was done here counts as done on Drive's
// version and goes up. Where the file is still there the write never took place, and what
// was done here was done on the old content: Drive's version stays beside it.
TEST_F(PassWithApplier, AWriteOfDrivesVersionChangedHereBeforeItsRecordIsTakenAsChangedOnIt) {
  struct Case {
    std::string name;
    bool tracked;
    bool renamed;
    std::string path;
    std::function<void(PassWorld&)> here;
    std::vector<std::string> after;
  };
  const auto edit = [](PassWorld& desk) { desk.write_note("a.txt", "mine"); };
  const auto remove = [](PassWorld& desk) { std::filesystem::remove(desk.notes() / "a.txt"); };
  const std::vector<Case> cases{
      {"a pull, edited", true, true, "a.txt", edit, {"a.txt=mine", "b.txt=keep"}},
      {"a pull, deleted", true, true, "a.txt", remove, {"b.txt=keep"}},
      {"a download, deleted", false, true, "a.txt", remove, {"b.txt=keep"}},
      {"a download, its folder deleted", false, true, "f/a.txt",
       [](PassWorld& desk) { std::filesystem::remove_all(desk.notes() / "f"); },
       {"b.txt=keep"}},
      {"a pull never renamed, the old content edited", true, false, "a.txt", edit,
       {"a.txt=mine", "a.txt=two", "b.txt=keep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    std::vector<std::pair<std::string, std::string>> seeded{{"b.txt", "keep"}, {"f/", ""}};
    if (c.tracked) seeded.emplace_back(c.path, "one");
    desk.seed_drive(seeded);
    for (PassWorld* device : {&desk, &laptop}) device->run_pass();
    laptop.write_note(c.path, "two");
    laptop.run_pass();
    const std::string id = desk.fake.find_by_name("a.txt")->id;
    download_dies(desk, id);
    leave_write_row(desk, c.path, id, c.tracked, true);
    const auto temp = sync::applier::recorded_write_temp(desk.notes(), "write");
    if (c.renamed) {
      desk.write_note(c.path, "two");
    } else {
      std::ofstream(temp) << "two";
    }
    c.here(desk);
    desk.run_pass();
    desk.run_pass();
    auto local = desk.local_notes();
    auto drive = desk.drive_notes();
    // A conflict copy's name carries its time; only where the content went counts.
    for (auto* notes : {&local, &drive}) {
      for (auto& note : *notes) {
        if (note.find("conflict") != std::string::npos) note = "a.txt" + note.substr(note.find('='));
      }
      std::sort(notes->begin(), notes->end());
    }
    EXPECT_EQ(local, c.after);
    EXPECT_EQ(drive, c.after);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(desk.db().pending_ops().value().empty());
  }
}

// No temporary file of any write is left anywhere in the notes folder.
std::vector<std::string> temp_files_left(const std::filesystem::path& notes) {
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::recursive_directory_iterator(notes)) {
    if (item.path().filename().string().starts_with(notes::kTempPrefix)) left.push_back(item.path().string());
  }
  return left;
}

// On NFS or a FUSE file system (sshfs) every rename flag is refused, and some file systems
// have no hard links either: notes from Drive, conflict copies and moves made on Drive land
// all the same, and still never replace a note.
TEST_F(PassWithApplier, NotesFromDriveLandWhereTheFileSystemRefusesRenameFlags) {
  for (const auto support : {fs::RenameSupport::NoFlags, fs::RenameSupport::NoFlagsNoLinks}) {
    SCOPED_TRACE(static_cast<int>(support));
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({{"a.txt", "one"}, {"f/", ""}, {"f/b.txt", "two"}, {"c.txt", "theirs"}});
    desk.write_note("c.txt", "mine");
    fs::set_rename_support(support);
    struct Restore {
      ~Restore() { fs::set_rename_support(fs::RenameSupport::Full); }
    } restore;
    desk.run_pass();
    laptop.run_pass();
    auto local = desk.local_notes();
    EXPECT_TRUE(has_file(local, "c_conflict_", "theirs"));
    std::erase_if(local, [](const std::string& n) { return n.starts_with("c_conflict_"); });
    EXPECT_EQ(local, (std::vector<std::string>{"a.txt=one", "c.txt=mine", "f/b.txt=two"}));

    laptop.write_note("a.txt", "edited");
    laptop.run_pass();
    desk.fake.rename(desk.fake.find_by_name("f")->id, "g");
    desk.fake.rename(desk.fake.find_by_name("b.txt")->id, "b2.txt");
    desk.run_pass();
    local = desk.local_notes();
    std::erase_if(local, [](const std::string& n) { return n.starts_with("c_conflict_"); });
    EXPECT_EQ(local, (std::vector<std::string>{"a.txt=edited", "c.txt=mine", "g/b2.txt=two"}));
    EXPECT_EQ(desk.local_notes(), desk.drive_notes());
    EXPECT_TRUE(desk.db().pending_ops().value().empty());
    EXPECT_EQ(temp_files_left(desk.notes()), std::vector<std::string>{});
  }
}

// A folder inside the notes folder that is the mount point of another file system: notes
// from Drive land in it and its sub-folders, edits made on Drive replace them, and a write
// killed before its rename is found where it was staged, so an edit made here since is
// kept beside Drive's version.
TEST_F(PassWithApplier, NotesFromDriveLandInAFolderThatIsAnotherFileSystem) {
  PassWorld laptop(w.fake, "Laptop");
  w.seed_drive({{"top.txt", "top"}, {"m/", ""}, {"m/a.txt", "one"}, {"m/sub/", ""}, {"m/sub/b.txt", "two"}});
  const auto mount_point = w.notes() / "m";
  std::filesystem::create_directories(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
  }
  struct Unmount {
    std::filesystem::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point};
  w.run_pass();
  laptop.run_pass();
  const std::vector<std::string> first{"m/a.txt=one", "m/sub/b.txt=two", "top.txt=top"};
  EXPECT_EQ(w.local_notes(), first);
  EXPECT_EQ(w.drive_notes(), first);

  laptop.write_note("m/a.txt", "edited");
  laptop.write_note("m/sub/new.txt", "new");
  laptop.run_pass();
  w.run_pass();
  const std::vector<std::string> second{"m/a.txt=edited", "m/sub/b.txt=two", "m/sub/new.txt=new", "top.txt=top"};
  EXPECT_EQ(w.local_notes(), second);
  EXPECT_EQ(w.status().state, SyncState::Synced);

  laptop.write_note("m/a.txt", "two");
  laptop.run_pass();
  const std::string id = id_of("a.txt");
  download_dies(w, id);
  leave_write_row(w, "m/a.txt", id, true, true);
  const auto temp = sync::applier::recorded_write_temp(mount_point, "write");
  std::ofstream(temp) << "two";
  w.write_note("m/a.txt", "mine");
  w.run_pass();
  w.run_pass();
  EXPECT_FALSE(std::filesystem::exists(temp));
  const auto local = w.local_notes();
  EXPECT_TRUE(has_file(local, "m/a.txt", "mine"));
  EXPECT_TRUE(has_file(local, "m/a_conflict_", "two"));
  EXPECT_EQ(local, w.drive_notes());
  EXPECT_TRUE(w.db().pending_ops().value().empty());
  EXPECT_EQ(temp_files_left(w.notes()), std::vector<std::string>{});
}

// An edit whose push landed in the note another device trashed while it was on its way is
// this device's own: it stays and goes up again, though Drive's trashed copy holds it.
TEST_F(PassWithApplier, AnEditPushedIntoANoteTrashedMeanwhileGoesUpAgain) {
  PassWorld laptop(w.fake, "Laptop");
  w.seed_drive({{"a.txt", "one"}, {"b.txt", "keep"}});
  for (PassWorld* device : {&w, &laptop}) device->run_pass();
  w.write_note("a.txt", "desk edit");
  std::filesystem::remove(laptop.notes() / "a.txt");
  FailureScript race;
  race.meanwhile = [&] { laptop.run_pass(); };
  w.fake.fail("PATCH", "/upload/drive/v3/files/" + id_of("a.txt"), race);
  w.run_pass();
  w.run_pass();
  const std::vector<std::string> both{"a.txt=desk edit", "b.txt=keep"};
  EXPECT_EQ(w.local_notes(), both);
  EXPECT_EQ(w.drive_notes(), both);
  EXPECT_EQ(trash_count(), 0u);
}

TEST_F(PassWithApplier, ANoteMovedIntoAFolderTrashedJustBeforeBringsTheFolderBack) {
  note_moved_into_a_folder_trashed_just_before("f");
}

TEST_F(PassWithApplier, ANoteMovedIntoAFolderInsideOneTrashedJustBeforeBringsBothBack) {
  note_moved_into_a_folder_trashed_just_before("f/g");
}

// A note no entry tracks that holds what Drive trashed under its name: what a download wrote
// and died before recording goes to the Trash folder with the deletion; a note of its own
// under that name, or one restored from the Trash after it was deleted here, goes up.
TEST_F(PassWithApplier, AnUntrackedNoteHoldingWhatDriveTrashedGoesUpOnlyWhenItIsNotAnUnrecordedDownload) {
  struct Case {
    std::string name;
    std::function<void(PassWorld&)> leave_note;
    std::vector<std::string> after;
  };
  const auto forget_download = [](PassWorld& desk) {
    const auto entry = desk.db().entry_by_local_path("a.txt").value();
    ASSERT_TRUE(entry);
    ASSERT_TRUE(desk.db().delete_entry(entry->uid));
  };
  const std::vector<Case> cases{
      // Killed after renaming its note into place: its record of the write is left.
      {"what a download wrote unrecorded",
       [&](PassWorld& desk) {
         forget_download(desk);
         leave_write_row(desk, "a.txt", desk.fake.find_by_name("a.txt")->id, false, true);
       },
       {"b.txt=keep"}},
      {"a note of its own under that name",
       [&](PassWorld& desk) {
         forget_download(desk);
         desk.write_note("a.txt", "mine");
       },
       {"a.txt=mine", "b.txt=keep"}},
      {"restored from the Trash after deleting it here",
       [](PassWorld& desk) {
         std::filesystem::remove(desk.notes() / "a.txt");
         desk.run_pass();
         desk.write_note("a.txt", "two");
       },
       {"a.txt=two", "b.txt=keep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({{"b.txt", "keep"}});
    for (PassWorld* device : {&desk, &laptop}) device->run_pass();
    laptop.write_note("a.txt", "two");
    laptop.run_pass();
    desk.run_pass();
    c.leave_note(desk);
    const auto id = desk.fake.find_by_name("a.txt")->id;
    if (!desk.fake.find_by_name("a.txt")->trashed) desk.fake.trash(id);
    desk.run_pass();
    EXPECT_EQ(desk.local_notes(), c.after);
    EXPECT_EQ(desk.drive_notes(), c.after);
    EXPECT_EQ(desk.status().state, SyncState::Synced);
  }
}

// Another device made a note, synced it and deleted it, all unseen here; a note made here
// later under that name, empty like every new note or with the same text, is a new note
// and goes up: nothing here ever wrote what Drive holds into it.
TEST_F(PassWithApplier, ANewNoteLikeOneDeletedUnseenElsewhereGoesUp) {
  for (const std::string text : {"", "same text"}) {
    SCOPED_TRACE(text);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({{"b.txt", "keep"}});
    for (PassWorld* device : {&desk, &laptop}) device->run_pass();
    desk.write_note("newfile.txt", text);
    desk.run_pass();
    std::filesystem::remove(desk.notes() / "newfile.txt");
    desk.run_pass();
    laptop.run_pass();
    laptop.write_note("newfile.txt", text);
    laptop.run_pass();
    desk.run_pass();
    const std::vector<std::string> both{"b.txt=keep", "newfile.txt=" + text};
    EXPECT_EQ(laptop.local_notes(), both);
    EXPECT_EQ(laptop.drive_notes(), both);
    EXPECT_EQ(desk.local_notes(), both);
    EXPECT_FALSE(std::filesystem::exists(laptop.session().trash_dir)) << "nothing went to the Trash folder";
  }
}

// A note deleted on Drive whose local version is edited stays here and goes up again; one
// too large to sync stays here alone, and the record says so.
TEST_F(PassWithApplier, ANoteDeletedOnDriveAndEditedHereSaysWhatBecameOfIt) {
  struct Case {
    const char* name;
    std::string local;
    std::string detail;
    std::size_t on_drive;
  };
  const std::vector<Case> cases{
      {"small", "edited", "edited on this device but deleted on another; your version was uploaded again", 1},
      {"too large", std::string(2 << 20, 'x'),
       "deleted on another device; this device's version is too large to sync and is kept on this device only", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    desk.seed_drive({{"a.txt", "one"}});
    desk.run_pass();
    desk.write_note("a.txt", c.local);
    desk.fake.trash(desk.fake.find_by_name("a.txt")->id);
    desk.run_pass();
    const auto conflicts = desk.db().open_conflicts().value();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].kind, "edit_local_delete_remote");
    EXPECT_EQ(conflicts[0].detail, c.detail);
    const auto lines = desk.log_lines();
    EXPECT_NE(std::ranges::find(lines, "warn: conflict on a.txt: " + c.detail), lines.end());
    EXPECT_EQ(desk.drive_notes().size(), c.on_drive);
    EXPECT_EQ(desk.local_notes().size(), 1u);
  }
}

// The window saves a note under the name a download was about to take, exactly or in
// other letter case, after an earlier download of the pass looked at that folder: the
// download takes a numbered name and every note reaches both sides.
TEST_F(PassWithApplier, ANameTakenBeforeADownloadLandsGivesTheDownloadANumberedName) {
  for (const std::string saved : {"new.txt", "NEW.txt"}) {
    SCOPED_TRACE(saved);
    PassWorld device(true);
    const std::string root = device.seed_drive({});
    device.run_pass();
    device.fake.add_file("a.txt", root, "first");
    device.fake.add_file("new.txt", root, "from drive");
    device.apply = [&](sync::DriveSession& session, const std::string& root_id, const sync::PlanItem& item,
                       sync::SyncStats& stats) {
      if (item.action == sync::PlanAction::Download && item.path == "new.txt") {
        device.write_note(saved, "written here");
      }
      return sync::apply_action(session, root_id, item, stats);
    };
    device.run_pass();
    std::vector<std::string> all{"a.txt=first", "new (2).txt=from drive", saved + "=written here"};
    std::ranges::sort(all);
    EXPECT_EQ(device.local_notes(), all);
    EXPECT_EQ(device.drive_notes(), all);
  }
}

// Another program makes a note in a folder in the middle of a download's write there, after
// the download looked at the folder's names and before it renamed its note into place: the
// folder is listed again before a later download takes a name in it, so no case twin of
// that note is made.
TEST_F(PassWithApplier, ANoteMadeInTheMiddleOfADownloadsWriteIsSeenByTheNextDownloadThere) {
  PassWorld device(true);
  const std::string root = device.seed_drive({{"Ideas/", ""}});
  device.run_pass();
  const std::string ideas = device.fake.find_by_name("Ideas")->id;
  device.fake.add_file("a.txt", ideas, "first");
  device.fake.add_file("b.txt", ideas, "from drive");
  bool armed = false;
  device.clock.on_read = [&] {
    if (!armed) return;
    armed = false;
    const auto folder = device.notes() / "Ideas";
    const auto time = std::filesystem::last_write_time(folder);
    device.write_note("Ideas/B.txt", "made by another program");
    // A new time even where times move in coarse steps.
    std::filesystem::last_write_time(folder, time + std::chrono::seconds(1));
  };
  device.apply = [&](sync::DriveSession& session, const std::string& root_id, const sync::PlanItem& item,
                     sync::SyncStats& stats) {
    armed = item.action == sync::PlanAction::Download && item.path == "Ideas/a.txt";
    auto applied = sync::apply_action(session, root_id, item, stats);
    armed = false;
    return applied;
  };
  device.run_pass();
  device.clock.on_read = nullptr;
  device.run_pass();
  const std::vector<std::string> all{"Ideas/B.txt=made by another program", "Ideas/a.txt=first",
                                     "Ideas/b (2).txt=from drive"};
  EXPECT_EQ(device.local_notes(), all);
  EXPECT_EQ(device.drive_notes(), all);
}

// The desk deletes a note and makes one of the same name again; the laptop, which still
// holds the old one, takes the new note under its own name instead of a numbered one.
TEST_F(PassWithApplier, ANoteDeletedAndMadeAgainKeepsItsNameOnEveryDevice) {
  struct Case {
    const char* name;
    const char* made_again;
    // The laptop's old copy edited just before its deletion, which is then refused.
    bool edited_on_laptop;
    std::vector<std::string> laptop_notes;
  };
  const std::vector<Case> cases{
      {"same name", "hello.txt", false, {"hello.txt=new", "other.txt=kept"}},
      {"other letter case", "Hello.txt", false, {"Hello.txt=new", "other.txt=kept"}},
      {"old copy edited on the laptop", "hello.txt", true,
       {"hello (2).txt=new", "hello.txt=laptop edit", "other.txt=kept"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({});
    desk.write_note("hello.txt", "old");
    // The folder never empties, which would wait for the user's permission.
    desk.write_note("other.txt", "kept");
    desk.run_pass();
    laptop.run_pass();
    std::filesystem::remove(desk.notes() / "hello.txt");
    desk.run_pass();
    desk.write_note(c.made_again, "new");
    desk.run_pass();
    laptop.apply = [&](sync::DriveSession& session, const std::string& root, const sync::PlanItem& item,
                       sync::SyncStats& stats) {
      if (c.edited_on_laptop && item.action == sync::PlanAction::DeleteLocal) {
        laptop.write_note("hello.txt", "laptop edit");
      }
      return sync::apply_action(session, root, item, stats);
    };
    laptop.run_pass();
    EXPECT_EQ(laptop.local_notes(), c.laptop_notes);
    if (!c.edited_on_laptop) {
      desk.run_pass();
      EXPECT_EQ(desk.local_notes(), c.laptop_notes) << "no rename travels back";
      EXPECT_EQ(desk.drive_notes(), c.laptop_notes);
      std::size_t trashed = 0;
      for (const auto& f : std::filesystem::recursive_directory_iterator(laptop.session().trash_dir)) {
        trashed += f.is_regular_file() ? 1 : 0;
      }
      EXPECT_EQ(trashed, 1u) << "the old copy is kept in the program's trash";
    }
  }
}

TEST_F(PassWithApplier, ACreateWhoseRepliesWereLostIsRecoveredWithoutADuplicate) {
  w.seed_drive({});
  w.run_pass();
  w.write_note("new.txt", "hello");
  FailureScript lost;
  lost.drop_reply = true;
  w.fake.fail("POST", "/upload/drive/v3/files", lost, 10);
  w.run_pass();
  w.fake.clear_failures();
  w.run_pass();
  EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"new.txt=hello"}));
  const auto files = w.fake.files();
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const auto& f) { return f.name == "new.txt"; }), 1);
  EXPECT_TRUE(w.db().pending_ops().value().empty());
  EXPECT_EQ(w.status().state, SyncState::Synced);
}

// A push or an upload reached Drive but its reply and bookkeeping were lost, and the note
// is then deleted before the next pass. Drive's copy shows it holds exactly what was sent
// (also from Drive's trash), so the deletion was made on that and travels; deleted for
// good on Drive, nothing tells whether the push got there, and the edit here is kept. An
// edit made on Drive since is not what was sent, and outlives a deletion here.
enum class DeletedWhere : std::uint8_t { DriveTrash, DriveForGood, Here, HereWhileEditedOnDrive };

struct LostWriteThenDeleted {
  std::string name;
  bool push;  // else a first upload
  DeletedWhere where;
  std::vector<std::string> local_after;
  std::vector<std::string> drive_after;
  SyncState state;
};

class UnrecordedWriteThenDeleted : public ::testing::TestWithParam<LostWriteThenDeleted> {};

TEST_P(UnrecordedWriteThenDeleted, EndsAsTheDeletionSaw) {
  const auto& c = GetParam();
  PassWorld w(true);
  if (c.push) {
    w.seed_drive({{"keep.txt", "k"}, {"a.txt", "old"}});
  } else {
    w.seed_drive({{"keep.txt", "k"}});
  }
  w.run_pass();
  w.write_note("a.txt", "edited");
  FailureScript lost;
  lost.drop_reply = true;
  w.fake.fail(c.push ? "PATCH" : "POST", "/upload/drive/v3/files", lost, 10);
  w.run_pass();
  w.fake.clear_failures();
  const auto files = w.fake.files();
  const auto pushed = std::find_if(files.begin(), files.end(), [](const auto& f) {
    return f.name == "a.txt" && !f.trashed && f.content == "edited";
  });
  ASSERT_NE(pushed, files.end()) << "the write reached Drive";
  switch (c.where) {
    case DeletedWhere::DriveTrash: w.fake.trash(pushed->id); break;
    case DeletedWhere::DriveForGood: w.fake.remove(pushed->id); break;
    case DeletedWhere::Here: std::filesystem::remove(w.notes() / "a.txt"); break;
    case DeletedWhere::HereWhileEditedOnDrive:
      w.fake.set_content(pushed->id, "edited on drive");
      std::filesystem::remove(w.notes() / "a.txt");
      break;
  }
  w.run_pass();
  EXPECT_EQ(w.local_notes(), c.local_after);
  EXPECT_EQ(w.drive_notes(), c.drive_after);
  EXPECT_EQ(w.status().state, c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnrecordedWriteThenDeleted,
    ::testing::Values(
        LostWriteThenDeleted{"PushTrashed", true, DeletedWhere::DriveTrash, {"keep.txt=k"}, {"keep.txt=k"},
                             SyncState::Synced},
        LostWriteThenDeleted{"UploadTrashed", false, DeletedWhere::DriveTrash, {"keep.txt=k"}, {"keep.txt=k"},
                             SyncState::Synced},
        LostWriteThenDeleted{"UploadDeletedHere", false, DeletedWhere::Here, {"keep.txt=k"}, {"keep.txt=k"},
                             SyncState::Synced},
        LostWriteThenDeleted{"PushDeletedHere", true, DeletedWhere::Here, {"keep.txt=k"}, {"keep.txt=k"},
                             SyncState::Synced},
        LostWriteThenDeleted{"UploadDeletedHereEditedOnDrive", false, DeletedWhere::HereWhileEditedOnDrive,
                             {"a.txt=edited on drive", "keep.txt=k"}, {"a.txt=edited on drive", "keep.txt=k"},
                             SyncState::Synced},
        // The edit outlives a deletion that may not have seen it, and says so.
        LostWriteThenDeleted{"PushDeletedForGood", true, DeletedWhere::DriveForGood, {"a.txt=edited", "keep.txt=k"},
                             {"a.txt=edited", "keep.txt=k"}, SyncState::Conflict}),
    [](const ::testing::TestParamInfo<LostWriteThenDeleted>& info) { return info.param.name; });

// Drive names no file here can have: a note takes the safe form of its name, which then
// stands on Drive too, and a name whose safe form the notes folder leaves out (a hidden
// file's, or one of dots and slashes) is never synced. The sync log says so once for each,
// naming the Drive item and why.
TEST_F(PassWithApplier, DriveNamesNoFileHereCanHaveAreLoggedOnceEachWithWhy) {
  const std::string root = w.seed_drive({{"ok.txt", "ok"}});
  const std::string colon = w.fake.add_file("a:b.txt", root, "x");
  const std::string device = w.fake.add_file("CON.txt", root, "y");
  const std::string climbing = w.fake.add_file("../../x", root, "z");
  const std::string hidden = w.fake.add_file(".hidden", root, "h");
  w.run_pass();
  w.run_pass();
  EXPECT_EQ(w.local_notes(), (std::vector<std::string>{"_CON.txt=y", "a_b.txt=x", "ok.txt=ok"}));
  EXPECT_EQ(w.drive_notes(),
            (std::vector<std::string>{"../../x=z", ".hidden=h", "_CON.txt=y", "a_b.txt=x", "ok.txt=ok"}));
  std::vector<std::string> named;
  for (const auto& line : w.log_lines()) {
    if (line.find("Drive item") != std::string::npos) named.push_back(line);
  }
  std::ranges::sort(named);
  const std::string left_out = "\", which the notes folder leaves out (hidden, temporary and system files)";
  EXPECT_EQ(named, (std::vector<std::string>{
                       "warn: Drive item \"../../x\" (" + climbing +
                           ") is not synced: its name here would be \".._.._x" + left_out,
                       "warn: Drive item \".hidden\" (" + hidden + ") is not synced: its name here would be \".hidden" +
                           left_out,
                       "warn: Drive item \"CON.txt\" (" + device +
                           ") renamed to \"_CON.txt\": its name is a reserved device name",
                       "warn: Drive item \"a:b.txt\" (" + colon +
                           ") renamed to \"a_b.txt\": its name holds characters a file name here cannot hold",
                   }));
}

}  // namespace
}  // namespace qmrx::testing
