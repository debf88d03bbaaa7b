// A note deleted and its name taken by another note at once, on one device: the deletion
// and the rename both travel, and no device keeps the deleted note under a numbered name.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/sync_pass_world.h"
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

}  // namespace
}  // namespace qmrx::testing
