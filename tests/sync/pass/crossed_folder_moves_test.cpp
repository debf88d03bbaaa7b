// Two folders moved into each other, one here and the other on Drive: Drive refuses the
// move that would close the loop, so its own move stands and both devices end on its tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"
#include "sync/db/database_move_journal.h"

namespace qmrx::testing {
namespace {

using sync::SyncState;

std::string drive_folder(const FakeGoogle& fake, std::string_view name) {
  const auto found = fake.find_by_name(name);
  EXPECT_TRUE(found && found->is_folder()) << name;
  return found ? found->id : std::string();
}

struct CrossedMoves {
  std::string name;
  std::vector<std::pair<std::string, std::string>> drive;
  // The desk moves this folder into "家" in the window...
  std::string moved_here;
  // ...while on Drive "家" goes into this folder, the one above or one below it.
  std::string drive_target;
  std::vector<std::string> expected;
};

void PrintTo(const CrossedMoves& c, std::ostream* os) { *os << c.name; }

class CrossedFolderMoves : public ::testing::TestWithParam<CrossedMoves> {};

TEST_P(CrossedFolderMoves, DrivesMoveStandsOnBothDevicesAndEveryNoteIsKept) {
  const CrossedMoves& c = GetParam();
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  desk.seed_drive(c.drive);
  desk.run_pass();
  laptop.run_pass();
  ASSERT_EQ(desk.local_notes(), laptop.local_notes());

  const std::string to = "家/" + std::filesystem::path(c.moved_here).filename().string();
  std::filesystem::rename(desk.notes() / c.moved_here, desk.notes() / to);
  sync::journal_local_move(desk.db(), c.moved_here, to, sync::journal_folder_text(desk.notes()));
  const std::string target_name = std::filesystem::path(c.drive_target).filename().string();
  ASSERT_TRUE(desk.fake.move(drive_folder(desk.fake, "家"), drive_folder(desk.fake, target_name)));

  desk.run_pass();
  EXPECT_EQ(desk.status().state, SyncState::Synced);
  for (const auto& line : desk.log_lines()) {
    EXPECT_FALSE(line.starts_with("error")) << "each move is carried out at its first try: " << line;
  }
  EXPECT_EQ(desk.local_notes(), c.expected);
  for (int round = 0; round < 2; ++round) {
    laptop.run_pass();
    desk.run_pass();
  }
  EXPECT_EQ(desk.local_notes(), c.expected);
  EXPECT_EQ(laptop.local_notes(), c.expected);
  EXPECT_EQ(desk.drive_notes(), c.expected);
  EXPECT_EQ(desk.status().state, SyncState::Synced);
  EXPECT_EQ(laptop.status().state, SyncState::Synced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrossedFolderMoves,
    ::testing::Values(
        CrossedMoves{"IntoTheFolderItself",
                     {{"x y/", ""}, {"x y/a.txt", "alpha"}, {"家/", ""}, {"家/b.txt", "beta"}},
                     "x y",
                     "x y",
                     {"x y/a.txt=alpha", "x y/家/b.txt=beta"}},
        CrossedMoves{"IntoOneOfItsSubfolders",
                     {{"x y/", ""}, {"x y/sub/", ""}, {"x y/sub/a.txt", "alpha"}, {"家/", ""}, {"家/b.txt", "beta"}},
                     "x y",
                     "x y/sub",
                     {"x y/sub/a.txt=alpha", "x y/sub/家/b.txt=beta"}},
        // The folder goes back deeper than the other's first step into it: the order of
        // the two moves comes from where they land, not from how deep their paths are.
        CrossedMoves{"BackDeepDown",
                     {{"p/", ""}, {"p/q/", ""}, {"p/q/r/", ""}, {"p/q/r/x y/", ""}, {"p/q/r/x y/a.txt", "alpha"},
                      {"家/", ""}, {"家/b.txt", "beta"}},
                     "p/q/r/x y",
                     "p/q/r/x y",
                     {"p/q/r/x y/a.txt=alpha", "p/q/r/x y/家/b.txt=beta"}}),
    [](const auto& info) { return info.param.name; });

// The other folder went into this one as a second parent on Drive, which the mirror does
// not follow: Drive refuses the move all the same, and its tree stands.
TEST(CrossedFolderMoves, ASecondParentOnDriveRefusesTheMoveAndDrivesTreeStands) {
  PassWorld desk(true);
  PassWorld laptop(desk.fake, "Laptop");
  desk.seed_drive({{"x y/", ""}, {"x y/a.txt", "alpha"}, {"家/", ""}, {"家/b.txt", "beta"}});
  desk.run_pass();
  laptop.run_pass();

  std::filesystem::rename(desk.notes() / "x y", desk.notes() / "家/x y");
  sync::journal_local_move(desk.db(), "x y", "家/x y", sync::journal_folder_text(desk.notes()));
  desk.fake.add_parent(drive_folder(desk.fake, "家"), drive_folder(desk.fake, "x y"));

  desk.run_pass();
  const std::vector<std::string> expected{"x y/a.txt=alpha", "家/b.txt=beta"};
  EXPECT_EQ(desk.status().state, SyncState::Synced);
  for (const auto& line : desk.log_lines()) EXPECT_FALSE(line.starts_with("error")) << line;
  EXPECT_EQ(desk.local_notes(), expected);
  laptop.run_pass();
  desk.run_pass();
  EXPECT_EQ(laptop.local_notes(), expected);
  EXPECT_EQ(desk.local_notes(), expected);
  EXPECT_EQ(desk.status().state, SyncState::Synced);
}

}  // namespace
}  // namespace qmrx::testing
