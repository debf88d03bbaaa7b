// Drive items of one name in one folder: every device lets the older keep the name (the
// ids below run against the creation times, so only the times can decide), and plans the
// rest so that no device renames what another keeps. Two folders of one name become one.

#include <gtest/gtest.h>

#include <functional>

#include "planner_fixture.h"
#include "sync/plan/drive_name_rivals.h"

namespace qmrx::sync::testing {
namespace {

// The times are one second apart and the newer one shows up in expected names: kNewer at 00:00:02
// gives the "20260101_000002" in the conflict copies below.
constexpr const char* kOlder = "2026-01-01T00:00:01.000Z";
constexpr const char* kNewer = "2026-01-01T00:00:02.000Z";
// A note tracked on the newer item was agreed when that item was made: the older item,
// made before and yet untracked here, is a copy from first syncs that overlapped.

// "Z" is the older item, "A" the newer.
RemoteItem& older(PlannerInputs& in, const std::string& name, const std::string& content) {
  // The returned reference lets a case change the item further, as the one with a trashed copy
  // does.
  RemoteItem& r = in.drive_file("Z", name, content);
  r.created = kOlder;
  r.device = "Laptop";
  return r;
}

RemoteItem& newer(PlannerInputs& in, const std::string& name, const std::string& content) {
  RemoteItem& r = in.drive_file("A", name, content);
  r.created = kNewer;
  // The device set here is the one that appears in "a_conflict_Desk_...": the copy is named after
  // the newer item's device, not after the device that plans.
  r.device = "Desk";
  return r;
}

// A folder the program made, as every folder a device's first sync makes.
RemoteItem& made_folder(RemoteItem& folder, const char* created) {
  // The app_uid is what lets two folders of one name be merged. The case of a folder made
  // elsewhere leaves it unset on one side and gets "docs (2)" instead.
  folder.created = created;
  folder.app_uid = "uid-" + folder.id;
  return folder;
}

// An empty uid stands for a Drive item with no tracked entry behind it. With a uid, the remote id
// tells which Drive item the entry is to be on, which is how a Rebase from "A" to "Z" is told from
// one that changes nothing.
PlanItem item(std::string path, std::optional<std::string> uid, std::string remote_id, PlanAction action,
              bool folder = false) {
  return PlanItem{std::move(path), std::move(uid), std::move(remote_id), folder, std::nullopt, action};
}

// One planning situation: setup fills fresh inputs, and expected is the complete plan in order, so
// an extra or reordered step fails the case too.
struct RivalCase {
  const char* name;
  std::function<void(PlannerInputs&)> setup;
  std::vector<PlanItem> expected;
  // Stays zero in all the cases below: settling a name must not count as deleting a local note.
  std::uint64_t local_deletions = 0;
};

TEST(DriveNameRivals, TheOlderKeepsTheNameOnEveryDevice) {
  const std::vector<RivalCase> cases{
      {"a newer copy of a note tracked on the older goes to Drive's trash",
       [](PlannerInputs& in) {
         // The entry already sits on the older item "Z" with the same text, so it needs no step of
         // its own; the plan holds only the trashing of "A", under that item's own spelling
         // "A.txt".
         in.tracked_file("n", "a.txt", "Z", "same");
         in.local_file("a.txt", "same");
         older(in, "a.txt", "same");
         newer(in, "A.txt", "same");
       },
       {item("A.txt", std::nullopt, "A", PlanAction::TrashRemote)}},
      {"a note on the newer copy moves onto the older, and its copy goes",
       [](PlannerInputs& in) {
         // The entry was agreed at kNewer, one second after "Z" was made, so "Z" counts as an
         // overlapping copy. The entry is first moved to "Z", and then "A", which no entry needs
         // any more, is trashed.
         in.tracked_file("n", "a.txt", "A", "same").remote_modified = kNewer;
         in.local_file("a.txt", "same");
         older(in, "a.txt", "same");
         newer(in, "a.txt", "same");
       },
       {item("a.txt", "n", "Z", PlanAction::Rebase), item("a.txt", std::nullopt, "A", PlanAction::TrashRemote)}},
      {"a note whose copy another device trashed moves onto the older, deleting nothing",
       [](PlannerInputs& in) {
         // The trashed "A" must not be read as a deletion of the note, since the local file holds
         // an edit that exists nowhere else. The plan only changes the entry's Drive item, and "A"
         // needs no trashing again.
         in.tracked_file("n", "a.txt", "A", "same").remote_modified = kNewer;
         in.local_file("a.txt", "same, edited");
         older(in, "a.txt", "same");
         newer(in, "a.txt", "same").trashed = true;
       },
       {item("a.txt", "n", "Z", PlanAction::Rebase)}},
      {"a note on the newer item with other text steps aside as a conflict copy",
       [](PlannerInputs& in) {
         // The step keeps uid "n" and remote id "A": the note stays tracked on its own Drive item
         // and only its local path changes, which frees "a.txt" for "Z". "Z" itself has no step in
         // this plan.
         in.tracked_file("n", "a.txt", "A", "mine");
         in.local_file("a.txt", "mine");
         older(in, "a.txt", "theirs");
         newer(in, "a.txt", "mine");
       },
       {item("a_conflict_Desk_20260101_000002.txt", "n", "A", PlanAction::MoveLocal)}},
      {"the newer item with other text comes as the same conflict copy",
       [](PlannerInputs& in) {
         // The mirror image of the case before, seen from the device that tracks "Z". Both arrive
         // at one copy name because it is built from the newer item's device and creation time,
         // which are the same wherever the plan is made.
         in.tracked_file("n", "a.txt", "Z", "theirs");
         in.local_file("a.txt", "theirs");
         older(in, "a.txt", "theirs");
         newer(in, "a.txt", "mine");
       },
       {item("a_conflict_Desk_20260101_000002.txt", std::nullopt, "A", PlanAction::Download)}},
      {"of two untracked items the older takes the plain name",
       [](PlannerInputs& in) {
         // The newer item is added first on purpose, so neither list order nor id order can give
         // the expected result by luck.
         newer(in, "a.txt", "mine");
         older(in, "a.txt", "theirs");
       },
       {item("a.txt", std::nullopt, "Z", PlanAction::Download),
        item("a_conflict_Desk_20260101_000002.txt", std::nullopt, "A", PlanAction::Download)}},
      {"a folder on the newer item follows the older, whose notes come in the next cycle",
       [](PlannerInputs& in) {
         // The last Drive item at this point is the one synced_folder added for "A", which is why
         // its time is set through remote.back(). Note "C" lies in "Z", to which the entry is only
         // now being moved, so it gets no step yet.
         in.synced_folder("f", "docs", "A");
         made_folder(in.remote.back(), kNewer);
         made_folder(in.drive_folder("Z", "docs"), kOlder);
         in.drive_file("C", "c.txt", "c", "Z");
       },
       {item("docs", "f", "Z", PlanAction::Rebase, true)}},
      {"a note in the newer folder comes into the older one's place",
       [](PlannerInputs& in) {
         // "C" has "A" as its parent on Drive but is placed in the folder tracked on "Z". "A"
         // still holds a note and so is not trashed in this plan.
         in.synced_folder("f", "docs", "Z");
         made_folder(in.remote.back(), kOlder);
         made_folder(in.drive_folder("A", "docs"), kNewer);
         in.drive_file("C", "c.txt", "c", "A");
       },
       {item("docs/c.txt", std::nullopt, "C", PlanAction::Download)}},
      {"a note in the newer folder beside the same note in the older goes to Drive's trash",
       [](PlannerInputs& in) {
         // "Y" and "C" have the same name and text once the two folders count as one, so the rule
         // for notes applies and the newer "C" goes. Again "A" waits, as it is not empty in this
         // plan.
         in.synced_folder("f", "docs", "Z");
         made_folder(in.remote.back(), kOlder);
         in.synced_file("n", "docs/c.txt", "Y", "c", "Z");
         in.remote.back().created = kOlder;
         made_folder(in.drive_folder("A", "docs"), kNewer);
         in.drive_file("C", "c.txt", "c", "A").created = kNewer;
       },
       {item("docs/c.txt", std::nullopt, "C", PlanAction::TrashRemote)}},
      {"the newer folder, once empty, goes to Drive's trash and is not made here",
       [](PlannerInputs& in) {
         // With nothing left inside, "A" may go. No local folder is planned for it, since "docs"
         // is already taken by the one tracked on "Z".
         in.synced_folder("f", "docs", "Z");
         made_folder(in.remote.back(), kOlder);
         made_folder(in.drive_folder("A", "docs"), kNewer);
       },
       {item("docs", std::nullopt, "A", PlanAction::TrashRemote, true)}},
      {"a folder whose emptied Drive folder another device trashed follows the older, and so do its notes",
       [](PlannerInputs& in) {
         // Neither "A" nor "C" is added on the Drive side, so both entries point at items that are
         // gone. Read one by one, that would delete the folder and its note here; the match in "Z"
         // turns both into moves, the folder before its content.
         in.tracked_folder("f", "docs", "A");
         in.local_folder("docs");
         in.tracked_file("n", "docs/c.txt", "C", "c", "A").remote_modified = kNewer;
         in.local_file("docs/c.txt", "c");
         made_folder(in.drive_folder("Z", "docs"), kOlder);
         in.drive_file("Y", "c.txt", "c", "Z").created = kOlder;
       },
       {item("docs", "f", "Z", PlanAction::Rebase, true), item("docs/c.txt", "n", "Y", PlanAction::Rebase)}},
      {"a folder made elsewhere beside one of its name comes under a numbered name",
       [](PlannerInputs& in) {
         // Without an app_uid on "A" the folders stay two, and the newer one takes the first free
         // number.
         in.synced_folder("f", "docs", "Z");
         made_folder(in.remote.back(), kOlder);
         in.drive_folder("A", "docs").created = kNewer;
       },
       {item("docs (2)", std::nullopt, "A", PlanAction::CreateLocalFolder, true)}},
      {"the newer folder stays when the older one is deleted here",
       [](PlannerInputs& in) {
         // There is an entry but no local folder, which is how a deletion on this device looks. It
         // applies to the tracked "Z" alone; "A" was never tracked here, so the deletion must not
         // spread to it.
         in.tracked_folder("f", "docs", "Z");
         made_folder(in.drive_folder("Z", "docs"), kOlder);
         made_folder(in.drive_folder("A", "docs"), kNewer);
       },
       {item("docs", "f", "Z", PlanAction::TrashRemote, true)}},
  };
  for (const RivalCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlannerInputs in;
    c.setup(in);
    const Plan plan = in.plan();
    std::vector<PlanItem> items = plan.items;
    EXPECT_EQ(items, c.expected) << ::testing::PrintToString(describe(plan.items));
    EXPECT_EQ(plan.local_deletions, c.local_deletions);
    EXPECT_EQ(plan.remote_deletions, 0u) << "a copy's trash is no deletion of a note";
  }
}

TEST(DriveNameRivals, CreationTimeFirstThenTheSmallerIdAndAnUnknownTimeLast) {
  // Builds an item with only an id and a creation time, the two things the order may depend on.
  const auto at = [](std::string id, std::optional<std::string> created) {
    RemoteItem r;
    r.id = std::move(id);
    r.created = std::move(created);
    return r;
  };
  EXPECT_TRUE(holds_name_before(at("Z", kOlder), at("A", kNewer)));
  // The same pair the other way round: the order must be strict, or two devices could both think
  // their item goes first.
  EXPECT_FALSE(holds_name_before(at("A", kNewer), at("Z", kOlder)));
  // The same instant written two ways.
  EXPECT_TRUE(holds_name_before(at("A", "2026-01-01T01:00:01+01:00"), at("Z", kOlder)));
  // Both times are one instant, so the smaller id "A" wins. Comparing the times as text would let
  // "00:00:01" beat "01:00:01" and favour "Z".
  EXPECT_FALSE(holds_name_before(at("Z", kOlder), at("A", "2026-01-01T01:00:01+01:00")));
  // The id "A" would win a tie, so this shows that an unknown time loses before ids are looked at.
  EXPECT_TRUE(holds_name_before(at("Z", kNewer), at("A", std::nullopt)));
  EXPECT_TRUE(holds_name_before(at("A", std::nullopt), at("Z", std::nullopt)));
}

}  // namespace
}  // namespace qmrx::sync::testing
