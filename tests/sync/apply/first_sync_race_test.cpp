// Two devices set up from one copy of the notes whose first syncs overlap: the laptop's
// whole first pass runs while the desk's first upload is on its way, so Drive ends up with
// two items of every name. Within two passes each both devices settle on one item per
// name, keep the plain names, and rename nothing afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/device_race_checks.h"
#include "sync/db/database.h"

namespace qmrx::testing {
namespace {

using sync::SyncState;

std::size_t trashed_files(const FakeGoogle& fake) {
  return static_cast<std::size_t>(
      std::ranges::count_if(fake.files(), [](const FakeFile& f) { return !f.is_folder() && f.trashed; }));
}

// Live Drive items that share a folder and a name (letter case ignored) with an earlier one.
std::vector<std::string> drive_twins(const FakeGoogle& fake) {
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<std::string> twins;
  for (const FakeFile& f : fake.files()) {
    if (f.trashed || f.parents.empty()) continue;
    std::string lower = f.name;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!seen.emplace(f.parents.front(), lower).second) twins.push_back(f.name);
  }
  return twins;
}

// Both devices hold `notes`; the laptop's whole first pass runs inside the desk's first
// upload, so each uploads every note and the laptop's items are the older.
void overlapping_first_syncs(PassWorld& desk, PassWorld& laptop, const Notes& notes) {
  desk.seed_drive({});
  write_notes(desk, notes);
  write_notes(laptop, notes);
  FailureScript race;
  race.meanwhile = [&] { laptop.run_pass(); };
  desk.fake.fail("POST", "/upload/drive/v3/files", race);
  desk.run_pass();
  desk.fake.clear_failures();
}

// Two rounds of passes, the laptop's first in each when `laptop_first`; then both devices
// and Drive hold `settled`.
void expect_settled(PassWorld& desk, PassWorld& laptop, const Notes& settled, bool laptop_first = false) {
  for (int round = 0; round < 2; ++round) {
    (laptop_first ? laptop : desk).run_pass();
    (laptop_first ? desk : laptop).run_pass();
  }
  expect_notes(desk.local_notes(), settled, "desk");
  expect_notes(laptop.local_notes(), settled, "laptop");
  expect_notes(desk.drive_notes(), settled, "Drive");
}

struct RaceCase {
  const char* name;
  Notes desk;
  Notes laptop;
  // Where both devices and Drive end; a "*" in a path stands for any text.
  Notes settled;
  // Drive items that end in Drive's trash as copies of another.
  std::size_t duplicates_trashed;
  // The desk's first create: of a note, or of a folder (which comes first).
  const char* first_create = "/upload/drive/v3/files";
  // Drive carries that create out but its reply never comes: the desk asks again and
  // finds the note already made.
  bool reply_lost = false;
};

TEST(FirstSyncRace, OverlappingFirstSyncsSettleOnOneItemPerNameWithThePlainNames) {
  const Notes same{"a.txt=alpha", "b.txt=beta", "start.txt=Welcome!"};
  const std::vector<RaceCase> cases{
      {"every note alike", same, same, {"a.txt=alpha", "b.txt=beta", "start.txt=Welcome!"}, 3},
      {"one note differs",
       {"a.txt=alpha", "both.txt=desk version"},
       {"a.txt=alpha", "both.txt=laptop version"},
       {"a.txt=alpha", "both.txt=laptop version", "both_conflict_test-device_2026*.txt=desk version"},
       1},
      {"a folder on both",
       {"docs/c.txt=gamma", "d.txt=delta"},
       {"docs/c.txt=gamma", "d.txt=delta"},
       {"d.txt=delta", "docs/c.txt=gamma"},
       2,
       "/drive/v3/files"},
      // The desk's folder merges into the laptop's older one, and the laptop renames the
      // desk's copy of the note there before the desk's next pass.
      {"a note differs in a folder on both",
       {"docs/both.txt=desk version"},
       {"docs/both.txt=laptop version"},
       {"docs/both.txt=laptop version", "docs/both_conflict_test-device_2026*.txt=desk version"},
       0,
       "/drive/v3/files"},
      // Both folders' subfolders merge too, and the desk's empty ones go to Drive's trash.
      {"a folder inside a folder on both",
       {"docs/sub/c.txt=gamma"},
       {"docs/sub/c.txt=gamma"},
       {"docs/sub/c.txt=gamma"},
       1,
       "/drive/v3/files"},
      {"the reply to the desk's first upload is lost", same, same,
       {"a.txt=alpha", "b.txt=beta", "start.txt=Welcome!"}, 3, "/upload/drive/v3/files", true},
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({});
    write_notes(desk, c.desk);
    write_notes(laptop, c.laptop);

    // Between the desk's plan and its first create.
    FailureScript race;
    race.meanwhile = [&] { laptop.run_pass(); };
    race.drop_reply = c.reply_lost;
    desk.fake.fail("POST", c.first_create, race);
    desk.run_pass();
    desk.fake.clear_failures();
    ASSERT_EQ(laptop.status().state, SyncState::Synced);

    ASSERT_EQ(std::ranges::count_if(desk.fake.files(), [](const FakeFile& f) { return !f.is_folder(); }),
              c.desk.size() + c.laptop.size())
        << "both devices uploaded every note";

    for (int round = 0; round < 2; ++round) {
      desk.run_pass();
      laptop.run_pass();
    }
    for (PassWorld* device : {&desk, &laptop}) {
      SCOPED_TRACE(device == &desk ? "desk" : "laptop");
      const auto state = device->status().state;
      EXPECT_TRUE(state == SyncState::Synced || state == SyncState::Conflict) << device->status().last_error.value_or("");
      expect_notes(device->local_notes(), c.settled, "local");
      EXPECT_EQ(device->local_trash_files(), 0u) << "nothing was deleted locally";
    }
    expect_notes(desk.drive_notes(), c.settled, "Drive");
    EXPECT_EQ(trashed_files(desk.fake), c.duplicates_trashed);
    EXPECT_EQ(drive_twins(desk.fake), std::vector<std::string>{}) << "one Drive item per name";

    desk.fake.clear_requests();
    desk.run_pass();
    laptop.run_pass();
    EXPECT_EQ(drive_writes(desk.fake), 0u) << "no renames afterwards";
    expect_notes(laptop.local_notes(), c.settled, "local, a pass later");
  }
}

// The desk's folder merges into the laptop's older one, and the desk's copy of a note there
// yields its name; the laptop makes no pass meanwhile. The desk alone renames its copy, sends
// it into the older folder, takes the laptop's note and trashes its emptied folder.
TEST(FirstSyncRace, ANoteInAFolderOnBothYieldsItsNameOnTheNewerDeviceAlone) {
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  desk.seed_drive({});
  write_notes(desk, {"docs/both.txt=desk version"});
  write_notes(laptop, {"docs/both.txt=laptop version"});
  FailureScript race;
  race.meanwhile = [&] { laptop.run_pass(); };
  desk.fake.fail("POST", "/drive/v3/files", race);
  desk.run_pass();
  desk.fake.clear_failures();

  for (int round = 0; round < 3; ++round) desk.run_pass();
  const Notes settled{"docs/both.txt=laptop version", "docs/both_conflict_test-device_2026*.txt=desk version"};
  expect_notes(desk.local_notes(), settled, "desk");
  expect_notes(desk.drive_notes(), settled, "Drive");
  EXPECT_EQ(std::ranges::count_if(desk.fake.files(), [](const FakeFile& f) { return f.is_folder() && !f.trashed; }),
            2)
      << "the root folder and one docs folder";

  laptop.run_pass();
  expect_notes(laptop.local_notes(), settled, "laptop");
  desk.fake.clear_requests();
  desk.run_pass();
  laptop.run_pass();
  EXPECT_EQ(drive_writes(desk.fake), 0u) << "no renames afterwards";
}

// Drive has no conditional requests: an edit that reaches the desk's copy while its trash
// is on the way takes the copy out of the trash again, and the edit ends as a conflict copy.
TEST(FirstSyncRace, ACopyEditedWhileItsTrashIsOnTheWayComesBack) {
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  overlapping_first_syncs(desk, laptop, {"a.txt=alpha"});
  const auto files = desk.fake.files();
  const auto desks = std::ranges::find_if(files, [](const FakeFile& f) {
    const auto device = f.app_properties.find("qmrxDevice");
    return f.name == "a.txt" && device != f.app_properties.end() && device->second == "test-device";
  });
  ASSERT_NE(desks, files.end());
  const std::string copy = desks->id;

  FailureScript edit;
  edit.meanwhile = [&] { desk.fake.set_content(copy, "alpha, edited on the web"); };
  desk.fake.fail("PATCH", "/drive/v3/files/" + copy, edit);
  for (int round = 0; round < 2; ++round) {
    desk.run_pass();
    laptop.run_pass();
  }
  const Notes settled{"a.txt=alpha", "a_conflict_test-device_2026*.txt=alpha, edited on the web"};
  expect_notes(desk.local_notes(), settled, "desk");
  expect_notes(laptop.local_notes(), settled, "laptop");
  expect_notes(desk.drive_notes(), settled, "Drive");
  EXPECT_EQ(trashed_files(desk.fake), 0u);
  EXPECT_FALSE(desk.fake.file(copy)->app_properties.contains("qmrxKeptTwin")) << "back, it is nobody's duplicate";
}

// Right after the race, before either device's next pass settles the copies, one device
// deletes or renames its copy of a note. Where the desk changes its newer copy, it knows the
// laptop's older item for a copy of its note (made before the desk agreed on its own), and
// the change reaches the one note every device keeps. The laptop knows the desk's copy only
// by name and text, made after the laptop agreed on its own item, as a note brought back
// elsewhere would be: its deletion does not reach that copy, which stays as the note.
TEST(FirstSyncRace, ANoteDeletedOrRenamedBeforeItsCopiesSettleChangesEverywhere) {
  struct Case {
    const char* name;
    // The laptop's items are the older ones, which keep the names.
    bool on_laptop;
    // The new name in the window; none: deleted.
    const char* renamed_to;
    Notes settled;
  };
  const std::vector<Case> cases{
      {"the desk deletes its newer copy", false, nullptr, {"b.txt=beta"}},
      {"the laptop deletes its older copy", true, nullptr, {"a.txt=alpha", "b.txt=beta"}},
      {"the desk renames its newer copy", false, "c.txt", {"b.txt=beta", "c.txt=alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    overlapping_first_syncs(desk, laptop, {"a.txt=alpha", "b.txt=beta"});
    ASSERT_EQ(desk.drive_notes().size(), 4u) << "both devices uploaded every note";

    PassWorld& changed = c.on_laptop ? laptop : desk;
    if (c.renamed_to != nullptr) {
      std::filesystem::rename(changed.notes() / "a.txt", changed.notes() / c.renamed_to);
      ASSERT_TRUE(changed.db().record_local_move("a.txt", c.renamed_to));
    } else {
      std::filesystem::remove(changed.notes() / "a.txt");
    }
    expect_settled(desk, laptop, c.settled, c.on_laptop);
  }
}

// The laptop kept its own items and trashed the desk's copies of them; before the desk's
// next pass, the desk deletes, renames or edits a note. The change reaches the item that
// stayed, also when the laptop renamed it since, and that item never comes back at a name
// the note left; a deletion spares it when it was edited since.
TEST(FirstSyncRace, ANoteChangedWhereItsCopyWasTrashedChangesTheItemThatStayed) {
  struct Case {
    const char* name;
    bool edited_on_laptop;
    // The laptop's new name for a.txt in the window, sent to Drive before the desk's change.
    const char* renamed_on_laptop;
    // The desk's new name for a.txt in the window; none: left in place.
    const char* renamed_to;
    // The desk's new text for it; none: deleted.
    const char* text;
    Notes settled;
  };
  const std::vector<Case> cases{
      {"deleted, untouched elsewhere", false, nullptr, nullptr, nullptr, {"b.txt=beta"}},
      {"deleted, edited on the laptop since", true, nullptr, nullptr, nullptr, {"a.txt=alpha, edited", "b.txt=beta"}},
      {"deleted, renamed on the laptop since", false, "d.txt", nullptr, nullptr, {"b.txt=beta"}},
      {"renamed", false, nullptr, "c.txt", "alpha", {"b.txt=beta", "c.txt=alpha"}},
      {"renamed and edited", false, nullptr, "c.txt", "alpha, desk", {"b.txt=beta", "c.txt=alpha, desk"}},
      {"renamed and deleted", false, nullptr, "c.txt", nullptr, {"b.txt=beta"}},
      {"edited, renamed on the laptop since", false, "d.txt", nullptr, "alpha, desk", {"b.txt=beta", "d.txt=alpha, desk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    overlapping_first_syncs(desk, laptop, {"a.txt=alpha", "b.txt=beta"});
    laptop.run_pass();
    ASSERT_EQ(trashed_files(desk.fake), 2u) << "the laptop trashed the desk's copies";
    if (c.edited_on_laptop) {
      laptop.write_note("a.txt", "alpha, edited");
      laptop.run_pass();
    }
    if (c.renamed_on_laptop != nullptr) {
      std::filesystem::rename(laptop.notes() / "a.txt", laptop.notes() / c.renamed_on_laptop);
      ASSERT_TRUE(laptop.db().record_local_move("a.txt", c.renamed_on_laptop));
      laptop.run_pass();
    }

    std::string path = "a.txt";
    if (c.renamed_to != nullptr) {
      std::filesystem::rename(desk.notes() / path, desk.notes() / c.renamed_to);
      ASSERT_TRUE(desk.db().record_local_move(path, c.renamed_to));
      path = c.renamed_to;
    }
    if (c.text == nullptr) {
      std::filesystem::remove(desk.notes() / path);
    } else {
      desk.write_note(path, c.text);
    }
    expect_settled(desk, laptop, c.settled);
  }
}

// As above, but before the desk's next pass the item that stayed moves on Drive, away from
// the note's place. The desk follows it there: its deletion reaches it, and a note kept
// (edited or not) ends at its new place, once, without going through the Trash here.
TEST(FirstSyncRace, ANoteWhoseCopyWasTrashedFollowsTheItemThatStayedWhereverItWent) {
  enum class Here { Deleted, FolderDeleted, Kept, Edited };
  struct Case {
    const char* name;
    Notes notes;
    // The Drive item of `kept_path` that stayed goes to `renamed_to` in the same folder, or
    // to the top of the notes folder when none.
    const char* kept_path;
    const char* renamed_to;
    Here here;
    Notes settled;
  };
  const std::vector<Case> cases{
      {"deleted here, renamed on Drive",
       {"a.txt=alpha", "b.txt=beta"}, "a.txt", "c.txt", Here::Deleted, {"b.txt=beta"}},
      {"deleted with its folder here, moved out of that folder on Drive",
       {"docs/a.txt=alpha", "b.txt=beta"}, "docs/a.txt", nullptr, Here::FolderDeleted, {"b.txt=beta"}},
      {"kept here, renamed on Drive",
       {"a.txt=alpha", "b.txt=beta"}, "a.txt", "c.txt", Here::Kept, {"b.txt=beta", "c.txt=alpha"}},
      {"edited here, renamed on Drive",
       {"a.txt=alpha", "b.txt=beta"}, "a.txt", "c.txt", Here::Edited, {"b.txt=beta", "c.txt=alpha, edited"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    overlapping_first_syncs(desk, laptop, c.notes);
    laptop.run_pass();
    ASSERT_EQ(trashed_files(desk.fake), 2u) << "the laptop trashed the desk's copies";

    const std::string name = std::filesystem::path(c.kept_path).filename().string();
    const auto files = desk.fake.files();
    const auto kept = std::ranges::find_if(files, [&](const FakeFile& f) { return f.name == name && !f.trashed; });
    ASSERT_NE(kept, files.end());
    if (c.renamed_to != nullptr) {
      desk.fake.rename(kept->id, c.renamed_to);
    } else {
      const auto b = std::ranges::find_if(files, [](const FakeFile& f) { return f.name == "b.txt" && !f.trashed; });
      ASSERT_NE(b, files.end());
      ASSERT_TRUE(desk.fake.move(kept->id, b->parents.front()));
    }

    switch (c.here) {
      case Here::Deleted: std::filesystem::remove(desk.notes() / c.kept_path); break;
      case Here::FolderDeleted: std::filesystem::remove_all((desk.notes() / c.kept_path).parent_path()); break;
      case Here::Kept: break;
      case Here::Edited: desk.write_note(c.kept_path, "alpha, edited"); break;
    }
    expect_settled(desk, laptop, c.settled);
    EXPECT_EQ(desk.local_trash_files(), 0u) << "the desk deleted nothing of its own accord";
  }
}

// The desk moved its notes onto the laptop's items, but its pass ended before its own
// copies went to Drive's trash; then it deletes a note. The deletion reaches both items, and
// the copy does not come back as a note of its own.
TEST(FirstSyncRace, ANoteDeletedBeforeItsOwnCopyWasTrashedIsDeletedEverywhere) {
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  overlapping_first_syncs(desk, laptop, {"a.txt=alpha", "b.txt=beta"});
  FailureScript cut;
  cut.drop_connection = true;
  desk.fake.fail("PATCH", "/drive/v3/files", cut, 100);
  desk.run_pass();
  desk.fake.clear_failures();
  ASSERT_EQ(trashed_files(desk.fake), 0u) << "the desk's copies are still on Drive";

  std::filesystem::remove(desk.notes() / "a.txt");
  expect_settled(desk, laptop, {"b.txt=beta"});
  EXPECT_EQ(trashed_files(desk.fake), 3u) << "the note, and both copies the desk made";
}

}  // namespace
}  // namespace qmrx::testing
