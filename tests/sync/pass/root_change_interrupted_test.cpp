// The user trashes the root folder, a device makes a new one in its place, and later the old
// one comes back from Drive's trash. A pass that ends half-way through a step of this (the
// program killed, the network gone) must leave nothing that makes a device stay on, or go
// back to, the old folder: every device ends on the new one with every note.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"

namespace qmrx::testing {
namespace {

using sync::SyncState;

std::string stored_root(PassWorld& w) { return w.db().meta_get(sync::meta_key::root_folder_id).value().value_or(""); }

// The pass ends at the first request to `path`, which never gets an answer.
void pass_ending_at(PassWorld& w, const std::string& method, const std::string& path) {
  FailureScript killed;
  killed.drop_connection = true;
  w.fake.fail(method, path, killed, 10);
  w.run_pass();
  w.fake.clear_failures();
  EXPECT_EQ(w.status().state, SyncState::Offline);
}

// The pass ends when it is about to remember the trashed root folder as gone.
void pass_ending_before_the_gone_root_is_kept(PassWorld& w) {
  ASSERT_TRUE(w.db().connection().execute_batch(
      "CREATE TEMP TRIGGER killed BEFORE INSERT ON meta WHEN NEW.key = 'gone_root_folder_id' "
      "BEGIN SELECT RAISE(ABORT, 'killed'); END"));
  w.run_pass();
  ASSERT_TRUE(w.db().connection().execute_batch("DROP TRIGGER killed"));
  EXPECT_EQ(w.status().state, SyncState::Error);
}

struct Devices {
  PassWorld desk{true};
  PassWorld laptop{desk.fake, "Laptop"};
};

TEST(RootChangeInterrupted, EveryDeviceEndsOnTheFolderThatReplacedTheTrashedOne) {
  struct Case {
    const char* name;
    // The laptop's first pass, before the folder is trashed.
    std::function<void(Devices&)> laptop_first;
    // The desk's pass that finds the folder trashed.
    std::function<void(Devices&)> desk_sees_trash;
    // The laptop's pass after the old folder came back.
    std::function<void(Devices&)> laptop_after_restore;
  };
  const auto laptop_pass = [](Devices& d) { d.laptop.run_pass(); };
  const auto desk_pass = [](Devices& d) { d.desk.run_pass(); };
  const Case cases[] = {
      {"the laptop's first pass ended after choosing the folder, before listing it",
       [](Devices& d) { pass_ending_at(d.laptop, "GET", "/drive/v3/changes/startPageToken"); }, desk_pass,
       laptop_pass},
      {"the laptop's feed expired and its pass ended before the new listing",
       laptop_pass, desk_pass,
       [](Devices& d) {
         d.desk.fake.expire_page_tokens();
         pass_ending_at(d.laptop, "GET", "/drive/v3/changes/startPageToken");
       }},
      {"the desk's pass that found the folder trashed ended before making a new one",
       laptop_pass, [](Devices& d) { pass_ending_before_the_gone_root_is_kept(d.desk); }, laptop_pass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Devices d;
    const std::string old_root = d.desk.seed_drive({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    d.desk.run_pass();
    c.laptop_first(d);
    ASSERT_EQ(stored_root(d.laptop), old_root);

    d.desk.fake.trash(old_root);
    c.desk_sees_trash(d);
    d.desk.run_pass();
    const std::string new_root = stored_root(d.desk);
    ASSERT_NE(new_root, old_root) << "the desk syncs with the trashed folder";
    d.desk.write_note("d.txt", "from the desk");
    d.desk.run_pass();
    d.desk.fake.untrash(old_root);
    d.laptop.write_note("c.txt", "from the laptop");
    c.laptop_after_restore(d);

    for (PassWorld* device : {&d.laptop, &d.desk, &d.laptop, &d.desk}) device->run_pass();
    const std::vector<std::string> now{"a.txt=alpha", "b.txt=beta", "c.txt=from the laptop", "d.txt=from the desk"};
    for (PassWorld* device : {&d.desk, &d.laptop}) {
      SCOPED_TRACE(device->session().device_name);
      EXPECT_EQ(stored_root(*device), new_root);
      EXPECT_EQ(device->local_notes(), now);
      EXPECT_EQ(device->status().state, SyncState::Synced);
    }
    EXPECT_EQ(d.desk.drive_notes(), now);
  }
}

}  // namespace
}  // namespace qmrx::testing
