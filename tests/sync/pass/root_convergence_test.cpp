// Two devices that each ended up with a root folder of their own: the one on the folder that
// comes later moves to the other, merges its notes into it, and deletes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"

namespace qmrx::testing {
namespace {

using sync::SyncState;

std::string stored_root(PassWorld& w) { return w.db().meta_get(sync::meta_key::root_folder_id).value().value_or(""); }

std::vector<std::string> root_folders(const FakeGoogle& fake) {
  std::vector<std::string> ids;
  for (const auto& f : fake.files()) {
    if (f.is_folder() && f.name == "Quillmarrowex") ids.push_back(f.id);
  }
  return ids;
}

bool logged(PassWorld& w, std::string_view part) {
  return std::ranges::any_of(w.log_lines(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// A desk and a laptop of one account that have never synced, with notes of their own: one
// only on each, one alike on both and one that differs.
struct TwoDevices {
  TwoDevices() {
    desk.write_note("desk.txt", "from the desk");
    desk.write_note("same.txt", "same");
    desk.write_note("both.txt", "desk version");
    laptop.write_note("laptop.txt", "from the laptop");
    laptop.write_note("same.txt", "same");
    laptop.write_note("both.txt", "laptop version");
  }

  void settle() {
    for (int i = 0; i < 2; ++i) {
      laptop.run_pass();
      desk.run_pass();
    }
  }

  // Both devices on `root` with every note of both sides, the differing one as a conflict
  // copy found by the desk, and nothing deleted on Drive or locally.
  void expect_converged_on(const std::string& root, const std::vector<std::string>& also = {}) {
    EXPECT_EQ(stored_root(desk), root);
    EXPECT_EQ(stored_root(laptop), root);
    const auto notes = desk.local_notes();
    EXPECT_EQ(laptop.local_notes(), notes);
    EXPECT_EQ(desk.drive_notes(), notes);
    std::vector<std::string> expected{"desk.txt=from the desk", "laptop.txt=from the laptop", "same.txt=same"};
    expected.insert(expected.end(), also.begin(), also.end());
    for (const auto& note : expected) EXPECT_EQ(std::ranges::count(notes, note), 1) << note;
    for (const std::string content : {"desk version", "laptop version"}) {
      EXPECT_EQ(std::ranges::count_if(notes, [&](const std::string& n) {
                  return n.starts_with("both") && n.ends_with("=" + content);
                }),
                1)
          << content;
    }
    EXPECT_EQ(notes.size(), expected.size() + 2);
    for (const auto& f : desk.fake.files()) EXPECT_FALSE(f.trashed) << f.name << " was trashed on Drive";
    EXPECT_EQ(desk.local_trash_files(), 0u);
    EXPECT_EQ(laptop.local_trash_files(), 0u);
    EXPECT_EQ(desk.status().state, SyncState::Conflict);
    EXPECT_EQ(laptop.status().state, SyncState::Synced);
  }

  PassWorld desk{true};
  PassWorld laptop{desk.fake, "Laptop"};
};

// The laptop's whole first sync happens between the desk's search and its create; the desk
// may also lose the network right after its create.
TEST(RootConvergence, AFirstSyncRacingAnotherMovesToTheOlderFolderBeforeUsingItsOwn) {
  for (const bool offline_after_create : {false, true}) {
    SCOPED_TRACE(offline_after_create ? "offline after the create" : "online");
    TwoDevices world;
    PassWorld& desk = world.desk;
    PassWorld& laptop = world.laptop;
    FailureScript race;
    race.meanwhile = [&] {
      laptop.run_pass();
      if (!offline_after_create) return;
      FailureScript offline;
      offline.drop_connection = true;
      desk.fake.fail("GET", "/drive/v3/files", offline, 10, "Quillmarrowex");
    };
    desk.fake.fail("POST", "/drive/v3/files", race);
    desk.run_pass();
    desk.fake.clear_failures();
    const std::string laptops = stored_root(laptop);
    const auto roots = root_folders(desk.fake);
    ASSERT_EQ(roots.size(), 2u);
    const std::string desks = roots[0] == laptops ? roots[1] : roots[0];
    std::vector<std::string> also;
    if (offline_after_create) {
      EXPECT_EQ(desk.status().state, SyncState::Offline);
      EXPECT_EQ(stored_root(desk), "") << "nothing is stored before the other folders were looked at";
      laptop.write_note("later.txt", "written while the desk was away");
      laptop.run_pass();
      laptop.run_pass();
      also.push_back("later.txt=written while the desk was away");
    } else {
      EXPECT_TRUE(logged(desk, "an older Quillmarrowex folder (" + laptops + ") is in Google Drive; moving to it from " +
                                   desks + "; local notes are kept and merged into it"));
    }
    world.settle();
    world.expect_converged_on(laptops, also);
    EXPECT_TRUE(desk.fake.file(desks)) << "the younger folder is left on Drive";
  }
}

// The laptop's first pass was killed after its create was sent; Drive carried the create
// out only after the desk had synced on a folder of its own, stamped with the earlier time
// it was received. The laptop adopts that folder by the search; the desk learns of it from
// the changes feed and moves there, its synced notes merged in as on a first sync.
TEST(RootConvergence, AFolderStampedEarlierThatAppearsLaterIsFoundInTheFeed) {
  TwoDevices world;
  PassWorld& desk = world.desk;
  PassWorld& laptop = world.laptop;
  FailureScript killed;
  killed.drop_connection = true;
  desk.fake.fail("POST", "/drive/v3/files", killed, 10);
  laptop.run_pass();
  desk.fake.clear_failures();
  ASSERT_EQ(laptop.status().state, SyncState::Offline);
  desk.run_pass();
  desk.run_pass();
  const std::string desks = stored_root(desk);
  ASSERT_EQ(desk.drive_notes().size(), 3u);

  const std::string late = desk.fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
  desk.fake.set_created_time(late, "2025-12-31T23:59:59.000Z");
  laptop.run_pass();
  ASSERT_EQ(stored_root(laptop), late);
  desk.run_pass();
  EXPECT_TRUE(logged(desk, "an older Quillmarrowex folder (" + late + ") is in Google Drive; moving to it from " +
                               desks + "; local notes are kept and merged into it"));
  world.settle();
  world.expect_converged_on(late);
  EXPECT_TRUE(desk.fake.file(desks)) << "the younger folder is left on Drive";
  EXPECT_EQ(std::ranges::count_if(desk.fake.files(),
                                  [&](const FakeFile& f) {
                                    return !f.is_folder() && !f.parents.empty() && f.parents.front() == desks;
                                  }),
            3)
      << "the notes left behind stay where they were";
}

// The user trashed the root folder, the devices went on in a new one, notes were deleted
// and edited there, then the old folder came back from the trash: every device stays where
// it is, and so does a device that signs in afterwards.
TEST(RootConvergence, AnOldFolderTakenOutOfTheTrashIsIgnored) {
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  const std::string old_root = desk.seed_drive({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  desk.fake.set_created_time(old_root, "2025-06-01T08:00:00.000Z");
  desk.run_pass();
  laptop.run_pass();
  desk.fake.trash(old_root);
  desk.run_pass();
  laptop.run_pass();
  const std::string new_root = stored_root(desk);
  ASSERT_NE(new_root, old_root);
  ASSERT_EQ(stored_root(laptop), new_root);
  std::filesystem::remove(desk.notes() / "a.txt");
  laptop.write_note("b.txt", "beta, edited");
  desk.run_pass();
  laptop.run_pass();
  desk.run_pass();
  const std::vector<std::string> now{"b.txt=beta, edited"};
  ASSERT_EQ(desk.local_notes(), now);

  desk.fake.untrash(old_root);
  PassWorld tablet(desk.fake, "Tablet");
  for (PassWorld* device : {&desk, &laptop, &tablet, &desk, &laptop}) device->run_pass();
  for (PassWorld* device : {&desk, &laptop, &tablet}) {
    EXPECT_EQ(stored_root(*device), new_root);
    EXPECT_EQ(device->local_notes(), now);
    EXPECT_TRUE(device->db().open_conflicts().value().empty());
  }
  EXPECT_TRUE(logged(desk, "an older Quillmarrowex folder (" + old_root + ") is in Google Drive, but no device made it"));
}

// The old folder came back from the trash before the laptop's next pass, so the laptop never
// saw it trashed: it follows the desk to the folder that replaced it, whether the old one
// was made long before or (as in a quick trial) minutes before, also when the laptop's
// changes feed expired meanwhile, so that it lists its old folder afresh, and when the
// desk's pass that saw the old one trashed failed before it made the new one.
TEST(RootConvergence, AFolderRestoredBeforeAnotherDeviceSawItTrashedLeavesEveryDeviceOnItsReplacement) {
  struct Case {
    const char* name;
    bool made_long_before;
    bool feed_expired;
    bool first_create_failed;
  };
  for (const auto& [name, made_long_before, feed_expired, first_create_failed] :
       {Case{"made long before", true, false, false}, Case{"made minutes before", false, false, false},
        Case{"made long before, the feed expired", true, true, false},
        Case{"made minutes before, the first create failed", false, false, true}}) {
    SCOPED_TRACE(name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    const std::string old_root = desk.seed_drive({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    if (made_long_before) desk.fake.set_created_time(old_root, "2025-06-01T08:00:00.000Z");
    desk.run_pass();
    laptop.run_pass();
    desk.fake.trash(old_root);
    if (first_create_failed) {
      FailureScript unavailable;
      unavailable.status = 503;
      desk.fake.fail("POST", "/drive/v3/files", unavailable, 10);
      desk.run_pass();
      desk.fake.clear_failures();
      ASSERT_EQ(desk.status().state, SyncState::Error);
    }
    desk.run_pass();
    const std::string new_root = stored_root(desk);
    ASSERT_NE(new_root, old_root);
    desk.write_note("d.txt", "from the desk");
    desk.run_pass();
    desk.fake.untrash(old_root);
    laptop.write_note("c.txt", "from the laptop");
    if (feed_expired) desk.fake.expire_page_tokens();

    PassWorld tablet(desk.fake, "Tablet");
    for (PassWorld* device : {&laptop, &desk, &tablet, &laptop, &desk, &tablet}) device->run_pass();
    const std::vector<std::string> now{"a.txt=alpha", "b.txt=beta", "c.txt=from the laptop", "d.txt=from the desk"};
    for (PassWorld* device : {&desk, &laptop, &tablet}) {
      SCOPED_TRACE(device->session().device_name);
      EXPECT_EQ(stored_root(*device), new_root);
      EXPECT_EQ(device->local_notes(), now);
      EXPECT_EQ(device->status().state, SyncState::Synced);
    }
    EXPECT_EQ(desk.drive_notes(), now);
    EXPECT_TRUE(logged(desk, "an older Quillmarrowex folder (" + old_root + ") is in Google Drive"));
    EXPECT_TRUE(logged(laptop, "the Quillmarrowex folder in use (" + old_root + ") was trashed"));
  }
}

// A pass that finds nothing changed asks Drive for the changes feed only.
TEST(RootFolderChecks, AnUnchangedPassStaysWithinTwoRequests) {
  PassWorld w(true);
  w.seed_drive({{"a.txt", "alpha"}});
  w.write_note("b.txt", "beta");
  w.run_pass();
  w.run_pass();
  w.fake.clear_requests();
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_LE(w.fake.requests().size(), 2u);
  for (const auto& r : w.fake.requests()) EXPECT_EQ(r.path, "/drive/v3/changes");
}

}  // namespace
}  // namespace qmrx::testing
