// Two devices set up from one copy of the notes that signed in at the same moment: each made
// a root folder of its own and uploaded every note into it, then one of them moved to the
// other's folder and merged its notes there. A note already there with the same text is
// linked, one with other text is kept as a note and a conflict copy, and within a pass or
// two both devices are quiet with one item per note and the plain names.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/device_race_checks.h"
#include "sync/db/database.h"

namespace qmrx::testing {
namespace {

using sync::SyncState;

std::string stored_root(PassWorld& w) { return w.db().meta_get(sync::meta_key::root_folder_id).value().value_or(""); }

struct MergeCase {
  const char* name;
  // The laptop's whole first pass runs inside the desk's first request to this path after
  // `desk_requests_before` others: its root folder create, the create of its folder "docs"
  // or its first upload.
  const char* desk_path;
  int desk_requests_before = 0;
  // Drive stamps the laptop's folder later than the desk's, so neither device's look
  // after its own create finds the other's folder older; the laptop moves in a later pass.
  bool laptop_stamped_later = false;
  // Drive's search does not list the desk's folder yet when the laptop first looks.
  bool search_lags = false;
};

TEST(RootMerge, DevicesThatEachMadeARootFolderMergeIntoOneItemPerNote) {
  const Notes shared{"docs/plan.txt=plan", "note1.txt=one", "note2.txt=two", "note3.txt=three"};
  Notes desk_notes = shared;
  desk_notes.push_back("both.txt=desk version");
  Notes laptop_notes = shared;
  laptop_notes.push_back("both.txt=laptop version");
  const char* const folder_create = "/drive/v3/files";
  const char* const upload = "/upload/drive/v3/files";
  const std::vector<MergeCase> cases{
      {"the desk's folder made at once after the laptop's", folder_create},
      {"each device uploads into its own folder, the laptop moves later", folder_create, 0, true},
      {"the laptop moves at once while the desk still uploads", upload, 0, false, true},
      {"the laptop moves at once while the desk makes its folders", folder_create, 1, false, true},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PassWorld desk(true);
    PassWorld laptop(desk.fake, "Laptop");
    write_notes(desk, desk_notes);
    write_notes(laptop, laptop_notes);

    FailureScript race;
    race.after = c.desk_requests_before;
    race.meanwhile = [&] {
      if (c.search_lags) {
        FailureScript lag;
        lag.reply_body = R"({"files": []})";
        laptop.fake.fail("GET", "/drive/v3/files", lag, 1, "Quillmarrowex");
      }
      laptop.run_pass();
      if (c.laptop_stamped_later) laptop.fake.set_created_time(stored_root(laptop), "2026-01-01T00:05:00.000Z");
    };
    desk.fake.fail("POST", c.desk_path, race);
    desk.run_pass();
    desk.fake.clear_failures();
    ASSERT_EQ(std::ranges::count_if(desk.fake.files(),
                                    [](const FakeFile& f) { return f.is_folder() && f.name == "Quillmarrowex"; }),
              2)
        << "each device made a root folder of its own";
    const Notes settled{"both.txt=*", "both_conflict_*.txt=*", "docs/plan.txt=plan", "note1.txt=one",
                        "note2.txt=two", "note3.txt=three"};
    for (int round = 0; round < 2; ++round) {
      laptop.run_pass();
      desk.run_pass();
    }
    EXPECT_EQ(stored_root(laptop), stored_root(desk));
    for (PassWorld* device : {&desk, &laptop}) {
      SCOPED_TRACE(device == &desk ? "desk" : "laptop");
      const auto state = device->status().state;
      EXPECT_TRUE(state == SyncState::Synced || state == SyncState::Conflict) << device->status().last_error.value_or("");
      expect_notes(device->local_notes(), settled, "local");
      EXPECT_EQ(device->local_trash_files(), 0u) << "nothing was deleted locally";
    }
    expect_notes(desk.drive_notes(), settled, "Drive");
    const Notes local = desk.local_notes();
    for (const std::string text : {"=desk version", "=laptop version"}) {
      EXPECT_EQ(std::ranges::count_if(local, [&](const std::string& n) { return n.ends_with(text); }), 1) << text;
    }
    EXPECT_EQ(laptop.local_notes(), local);

    desk.fake.clear_requests();
    for (int round = 0; round < 2; ++round) {
      laptop.run_pass();
      desk.run_pass();
    }
    EXPECT_EQ(drive_writes(desk.fake), 0u) << "quiet afterwards";
    EXPECT_EQ(laptop.local_notes(), local);
    EXPECT_EQ(desk.local_notes(), local);
  }
}

}  // namespace
}  // namespace qmrx::testing
