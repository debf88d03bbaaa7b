// A note deleted and its name taken by another note at once, on one device: the deletion
// and the rename both travel, and no device keeps the deleted note under a numbered name.
// A note from Drive that took a numbered name here because its plain name was held takes
// the plain name back on every device once it is free.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/device_race_checks.h"
#include "sync/db/database.h"

namespace qmrx::testing {
namespace {

using sync::SyncState;

TEST(NameReuse, ANoteRenamedOntoTheNameOfOneDeletedBeforeTakesItOnEveryDevice) {
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  desk.seed_drive({{"Alpha.txt", "alpha"}, {"beta.txt", "beta"}});
  desk.run_pass();
  laptop.run_pass();

  // In the window: the deletion, then the rename journalled onto the freed name.
  std::filesystem::remove(desk.notes() / "Alpha.txt");
  std::filesystem::rename(desk.notes() / "beta.txt", desk.notes() / "alpha.txt");
  ASSERT_TRUE(desk.db().record_local_move("beta.txt", "alpha.txt"));
  desk.run_pass();
  EXPECT_EQ(desk.local_notes(), (std::vector<std::string>{"alpha.txt=beta"}));
  EXPECT_EQ(desk.drive_notes(), (std::vector<std::string>{"alpha.txt=beta"}));

  // The other device deletes its copy before it renames onto that name.
  laptop.run_pass();
  EXPECT_EQ(laptop.local_notes(), (std::vector<std::string>{"alpha.txt=beta"}));
  desk.run_pass();
  EXPECT_EQ(desk.local_notes(), (std::vector<std::string>{"alpha.txt=beta"}));
  EXPECT_EQ(desk.status().state, SyncState::Synced);
  EXPECT_EQ(laptop.status().state, SyncState::Synced);
}

// The deletion meets an edit made elsewhere, so the deleted note comes back; its Drive item
// is the older one and keeps the name, and the renamed note, edited on both devices, yields
// it. Its copy of the laptop's edit is named for the laptop; the note itself holds the edit
// made here, so its name names this device, not the device whose upload its item last held.
TEST(NameReuse, ANoteRenamedOntoADeletedNoteEditedElsewhereYieldsNamedForTheDeviceWhoseTextItHolds) {
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  desk.seed_drive({{"a.txt", "alpha"}});
  laptop.run_pass();
  laptop.write_note("b.txt", "beta");
  laptop.run_pass();
  desk.run_pass();

  std::filesystem::remove(desk.notes() / "a.txt");
  std::filesystem::rename(desk.notes() / "b.txt", desk.notes() / "a.txt");
  ASSERT_TRUE(desk.db().record_local_move("b.txt", "a.txt"));
  desk.write_note("a.txt", "beta, edited on the desk");
  laptop.write_note("a.txt", "alpha, edited on the laptop");
  laptop.write_note("b.txt", "beta, edited on the laptop");
  laptop.run_pass();

  for (int round = 0; round < 2; ++round) {
    desk.run_pass();
    laptop.run_pass();
  }
  const Notes settled{"a.txt=alpha, edited on the laptop", "a_conflict_Laptop_2026*.txt=beta, edited on the laptop",
                      "a_conflict_test-device_2026*.txt=beta, edited on the desk"};
  expect_notes(desk.local_notes(), settled, "desk");
  expect_notes(laptop.local_notes(), settled, "laptop");
  expect_notes(desk.drive_notes(), settled, "Drive");

  desk.fake.clear_requests();
  desk.run_pass();
  laptop.run_pass();
  EXPECT_EQ(drive_writes(desk.fake), 0u) << "quiet afterwards";
}

TEST(NameReuse, ANoteNumberedHereTakesBackItsPlainNameOnceFreeButAUsersNumberedNameStays) {
  const std::string users_own = "y (2).txt=a name the user chose";
  struct Case {
    const char* name;
    // Where the note holding the plain name is deleted: on the device that numbered the
    // other, or on the other device.
    bool deleted_on_desk;
    // Another program gives a note the plain name just before the numbered note takes it.
    bool taken_meanwhile;
    Notes settled;
  };
  const std::vector<Case> cases{
      {"deleted where the number was given", true, false, {"x.txt=laptop's x", users_own}},
      {"deleted on the other device", false, false, {"x.txt=laptop's x", users_own}},
      {"the name taken again just before the rename", true, true,
       {"x (2).txt=laptop's x", "x.txt=made by another program", users_own}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    desk.seed_drive({{"a.txt", "alpha"}});
    desk.run_pass();
    laptop.run_pass();

    // The laptop makes x.txt while the desk renames a.txt to that name in the window: the
    // laptop's note takes a numbered name on the desk, and then on Drive.
    laptop.write_note("x.txt", "laptop's x");
    laptop.run_pass();
    std::filesystem::rename(desk.notes() / "a.txt", desk.notes() / "x.txt");
    ASSERT_TRUE(desk.db().record_local_move("a.txt", "x.txt"));
    write_notes(desk, {users_own});
    desk.run_pass();
    laptop.run_pass();
    const Notes numbered{"x (2).txt=laptop's x", "x.txt=alpha", users_own};
    expect_notes(desk.local_notes(), numbered, "desk");
    expect_notes(laptop.local_notes(), numbered, "laptop");
    expect_notes(desk.drive_notes(), numbered, "Drive");

    desk.apply = [&](sync::DriveSession& session, const std::string& root_id, const sync::PlanItem& item,
                     sync::SyncStats& stats) {
      if (c.taken_meanwhile && item.action == sync::PlanAction::MoveLocal && item.path == "x.txt") {
        desk.write_note("x.txt", "made by another program");
      }
      return sync::apply_action(session, root_id, item, stats);
    };
    std::filesystem::remove((c.deleted_on_desk ? desk : laptop).notes() / "x.txt");
    for (int round = 0; round < 2; ++round) {
      (c.deleted_on_desk ? desk : laptop).run_pass();
      (c.deleted_on_desk ? laptop : desk).run_pass();
    }
    expect_notes(desk.local_notes(), c.settled, "desk");
    expect_notes(laptop.local_notes(), c.settled, "laptop");
    expect_notes(desk.drive_notes(), c.settled, "Drive");
    EXPECT_EQ(desk.status().state, SyncState::Synced);
    EXPECT_EQ(laptop.status().state, SyncState::Synced);

    desk.fake.clear_requests();
    desk.run_pass();
    laptop.run_pass();
    EXPECT_EQ(drive_writes(desk.fake), 0u) << "quiet afterwards";
  }
}

}  // namespace
}  // namespace qmrx::testing
