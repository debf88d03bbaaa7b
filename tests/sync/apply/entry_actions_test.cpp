/*
 * Covers the actions that settle an entry without transferring a note: Link ties a path to an
 * existing Drive item, Rebase moves the agreed base, and Forget drops the entry and records a
 * conflict if the plan attached one. The tests arrange the disk, the fake Drive and the mirror
 * rows separately, because these actions are decided by how the three compare. The last test runs
 * every planned action up to DeleteLocal on an entry that does not exist.
 */
#include "sync/apply/apply_fixture.h"

namespace qmrx::sync::applier_test {
namespace {

using EntryActions = ApplyTest;

TEST_F(EntryActions, LinkAdoptsOnlyIdenticalContent) {
  const std::string same = fake_.add_file("same.txt", root_, "text");
  const std::string differs = fake_.add_file("differs.txt", root_, "drive");
  const std::string folder = fake_.add_folder("dir", root_);
  // Left out of the mirror calls below. Its text equals the local one, so the missing row is the
  // only thing that can stop the link.
  const std::string unmirrored = fake_.add_file("un.txt", root_, "u");
  for (const auto& id : {same, differs, folder}) mirror(id);
  write_note("same.txt", "text");
  write_note("differs.txt", "local");
  write_note("un.txt", "u");
  stdfs::create_directories(local("dir"));
  struct Case {
    std::string path, id;
    bool folder;
    ApplyOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"same.txt", same, false, ApplyOutcome::Applied},
      {"differs.txt", differs, false, ApplyOutcome::NothingToDo},
      {"dir", folder, true, ApplyOutcome::Applied},
      {"un.txt", unmirrored, false, ApplyOutcome::NothingToDo},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply(item(PlanAction::Link, c.path, {}, c.id, c.folder)), c.outcome) << c.path;
    // An entry must exist exactly when the link was applied, so a refused link leaves no partial
    // record.
    EXPECT_EQ(entry_at(c.path).has_value(), c.outcome == ApplyOutcome::Applied) << c.path;
  }
  EXPECT_EQ(entry_at("same.txt")->base_sha256, sha256_hex("text"));
  // Folders are linked without comparing content, so there is no hash to store.
  EXPECT_FALSE(entry_at("dir")->base_sha256);
  // The counts cannot be negative, so a sum of zero means that each of them is zero.
  EXPECT_EQ(stats_.changed_paths.size() + stats_.uploaded + stats_.downloaded, 0u);
}

TEST_F(EntryActions, RebaseMovesTheBaseToTheSharedState) {
  const Entry note = synced_file("n.txt", "old");
  const Entry folder = synced_folder("f");
  write_note("n.txt", "both");
  fake_.set_content(note.remote_id, "both");
  fake_.rename(folder.remote_id, "F2");
  // The mirror rows have to catch up with the Drive changes above before Rebase runs, as the
  // version and the name it records are those of the rows.
  mirror(note.remote_id);
  mirror(folder.remote_id);
  EXPECT_EQ(apply(on(PlanAction::Rebase, note)), ApplyOutcome::Applied);
  EXPECT_EQ(apply(on(PlanAction::Rebase, folder)), ApplyOutcome::Applied);
  EXPECT_EQ(entry_of(note.uid)->base_sha256, sha256_hex("both"));
  EXPECT_EQ(entry_of(note.uid)->remote_version, db().remote_item(note.remote_id).value()->version);
  EXPECT_EQ(entry_of(folder.uid)->base_name, "F2");
  // Only the base takes Drive's new name; Rebase does not rename the folder on this device.
  EXPECT_EQ(entry_of(folder.uid)->local_path, "f");
}

// The note's own item is gone from Drive; another item of its name and text stands there.
// The entry follows it only when something ties it to the note, never on name and text.
TEST_F(EntryActions, RebaseOntoAnotherItemFollowsItOnlyOnEvidenceOfTheNote) {
  enum class Tie { KeptTwinNamed, MadeBeforeAgreement, UploadedHere, None };
  struct Case {
    const char* name;
    Tie tie;
  };
  const std::vector<Case> cases{
      {"the trashed item names it as kept", Tie::KeptTwinNamed},
      {"made before the note was agreed", Tie::MadeBeforeAgreement},
      {"this device's upload of the note", Tie::UploadedHere},
      {"made since, of the same name and text", Tie::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The enum value gives each case its own note, n0.txt to n3.txt, so the cases cannot disturb
    // one another.
    const std::string path = std::string("n") + std::to_string(static_cast<int>(c.tie)) + ".txt";
    const std::string name = notes::path_file_name(path);
    std::string twin;
    // The order of creation is the evidence in this case: the twin exists before synced_file
    // records the agreement, while in the other cases it is made afterwards.
    if (c.tie == Tie::MadeBeforeAgreement) twin = fake_.add_file(name, root_, "text");
    const Entry note = synced_file(path, "text");
    if (c.tie != Tie::MadeBeforeAgreement) twin = fake_.add_file(name, root_, "text");
    // The same property an upload writes, holding the uid of the note's entry.
    if (c.tie == Tie::UploadedHere) fake_.set_app_property(twin, "qmrxUid", note.uid);
    // Here the hint sits on the old item and names the twin; the twin itself carries nothing.
    if (c.tie == Tie::KeptTwinNamed) fake_.set_app_property(note.remote_id, "qmrxKeptTwin", twin);
    fake_.trash(note.remote_id);
    // Mirrored only now, so that the rows include the properties and the trashing set above.
    mirror(note.remote_id);
    mirror(twin);

    const bool follows = c.tie != Tie::None;
    EXPECT_EQ(apply(item(PlanAction::Rebase, path, note.uid, twin)),
              follows ? ApplyOutcome::Applied : ApplyOutcome::NothingToDo);
    // Without a tie the entry keeps pointing at its own trashed item, although name and text
    // match.
    EXPECT_EQ(entry_of(note.uid)->remote_id, follows ? twin : note.remote_id);
  }
}

TEST_F(EntryActions, ForgetRecordsTheConflictThePlanAttached) {
  const Entry plain = synced_file("plain.txt", "p");
  const Entry deleted_here = synced_file("dh.txt", "d");
  const Entry edited_here = synced_file("eh.txt", "e");
  // With the mirror row gone there is no device to name, which is why the record for this note has
  // none.
  ASSERT_TRUE(db().delete_remote_item(edited_here.remote_id));
  EXPECT_EQ(apply(on(PlanAction::Forget, plain)), ApplyOutcome::Applied);
  EXPECT_TRUE(conflicts().empty());
  EXPECT_EQ(apply(on(PlanAction::Forget, deleted_here, ConflictKind::DeleteLocalEditRemote)), ApplyOutcome::Applied);
  EXPECT_EQ(apply(on(PlanAction::Forget, edited_here, ConflictKind::EditLocalDeleteRemote)), ApplyOutcome::Applied);
  for (const auto& e : {plain, deleted_here, edited_here}) EXPECT_FALSE(entry_of(e.uid));
  const auto recorded = conflicts();
  ASSERT_EQ(recorded.size(), 2u);
  // Records come newest first, so index 1 is the first conflict, that of dh.txt. The log below has
  // the same order.
  EXPECT_EQ(recorded[1].kind, "delete_local_edit_remote");
  EXPECT_EQ(recorded[1].detail, "deleted on this device but edited on another; the edited version was restored");
  EXPECT_EQ(recorded[1].device, "Other PC");
  // Forget saves no second version, so there is no copy to point to.
  EXPECT_FALSE(recorded[1].copy_path);
  EXPECT_EQ(recorded[0].kind, "edit_local_delete_remote");
  EXPECT_FALSE(recorded[0].device);
  EXPECT_EQ(stats_.conflicts, 2u);
  const auto log = db().recent_log(5).value();
  // Up to five lines are requested and two come back: forgetting plain.txt without a conflict logs
  // nothing.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].message,
            "conflict on dh.txt: deleted on this device but edited on another; the edited version was restored");
}

TEST_F(EntryActions, AnEntryGoneSinceThePlanIsNothingToDoForEveryAction) {
  // Relies on the actions being numbered from 0 without gaps and on DeleteLocal being the last; an
  // action added after it is not reached until this bound moves.
  for (int action = 0; action <= static_cast<int>(PlanAction::DeleteLocal); ++action) {
    // A fresh random uid matches no entry, so it stands for one deleted after planning.
    auto planned = item(static_cast<PlanAction>(action), "x.txt", uuid_v4(), "someDriveId");
    EXPECT_EQ(apply(planned), ApplyOutcome::NothingToDo) << action;
  }
  // The missing entry is noticed from local records alone, before Drive is asked anything.
  EXPECT_TRUE(fake_.requests().empty());
}

}  // namespace
}  // namespace qmrx::sync::applier_test
