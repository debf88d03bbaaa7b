#include "platform/recycle_bin.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace qmrx::platform {
namespace {

namespace stdfs = std::filesystem;

// GIO reads the trash location once per process; every test here points it at the same
// temporary data folder (the folder of the first test), never at the user's own trash.
const stdfs::path& private_data_home() {
  static const stdfs::path home = [] {
    static testing::TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    return dir.path();
  }();
  return home;
}

TEST(RecycleBin, MovesFileAndFolderIntoTheDesktopTrash) {
  const auto& home = private_data_home();
  // On the same file system as the trash, so GIO uses the home trash.
  const auto note = home / "notes" / "a.txt";
  testing::write_file(note, "x");
  testing::write_file(home / "notes" / "Work" / "b.txt", "y");
  ASSERT_TRUE(move_to_recycle_bin(note));
  ASSERT_TRUE(move_to_recycle_bin(home / "notes" / "Work"));
  EXPECT_FALSE(stdfs::exists(note));
  EXPECT_FALSE(stdfs::exists(home / "notes" / "Work"));
  EXPECT_EQ(testing::read_file(home / "Trash" / "files" / "a.txt"), "x");
  EXPECT_EQ(testing::read_file(home / "Trash" / "files" / "Work" / "b.txt"), "y");
  EXPECT_TRUE(stdfs::exists(home / "Trash" / "info" / "a.txt.trashinfo"));
}

TEST(RecycleBin, MissingItemFails) {
  const auto& home = private_data_home();
  const auto result = move_to_recycle_bin(home / "missing.txt");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().to_string().empty());
}

}  // namespace
}  // namespace qmrx::platform
