// Renames that never replace, also where the file system refuses the kernel's no-replace
// flag (NFS and FUSE answer EINVAL to any rename flag) and where it has no hard links.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "util/fs.h"

namespace qmrx::testing {
namespace {

namespace stdfs = std::filesystem;

struct SupportGuard {
  explicit SupportGuard(fs::RenameSupport support) { fs::set_rename_support(support); }
  ~SupportGuard() { fs::set_rename_support(fs::RenameSupport::Full); }
};

TEST(RenameNoReplace, MovesToAFreeNameAndNeverReplacesWhateverTheFileSystemAllows) {
  for (const auto support : {fs::RenameSupport::Full, fs::RenameSupport::NoFlags, fs::RenameSupport::NoFlagsNoLinks}) {
    SCOPED_TRACE(static_cast<int>(support));
    SupportGuard guard(support);
    TempDir dir;
    write_file(dir / "a.txt", "one");
    write_file(dir / "taken.txt", "kept");
    stdfs::create_directories(dir / "f" / "inner");
    write_file(dir / "f" / "inner" / "n.txt", "inside");
    stdfs::create_directory(dir / "g");

    // A file to a free name, in another folder.
    ASSERT_TRUE(fs::rename_no_replace(dir / "a.txt", dir / "g" / "b.txt"));
    EXPECT_FALSE(stdfs::exists(dir / "a.txt"));
    EXPECT_EQ(read_file(dir / "g" / "b.txt"), "one");
    EXPECT_EQ(stdfs::hard_link_count(dir / "g" / "b.txt"), 1u);

    // A file onto a taken name: refused, both left as they were.
    auto refused = fs::rename_no_replace(dir / "g" / "b.txt", dir / "taken.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().sys_errno(), EEXIST);
    EXPECT_EQ(read_file(dir / "g" / "b.txt"), "one");
    EXPECT_EQ(read_file(dir / "taken.txt"), "kept");

    // A folder with what it holds, to a free name and onto a taken one.
    ASSERT_TRUE(fs::rename_no_replace(dir / "f", dir / "h"));
    EXPECT_EQ(read_file(dir / "h" / "inner" / "n.txt"), "inside");
    refused = fs::rename_no_replace(dir / "h", dir / "g");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().sys_errno(), EEXIST);
    EXPECT_TRUE(stdfs::exists(dir / "h" / "inner" / "n.txt"));
    EXPECT_TRUE(stdfs::exists(dir / "g" / "b.txt"));

    // A folder into itself stays where it is.
    EXPECT_FALSE(fs::rename_no_replace(dir / "h", dir / "h" / "inner" / "h"));
    EXPECT_TRUE(stdfs::exists(dir / "h" / "inner" / "n.txt"));

    // The same through folder descriptors.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    write_file(dir / "c.txt", "three");
    EXPECT_EQ(fs::rename_no_replace_at(folder, "c.txt", folder, "taken.txt"), EEXIST);
    EXPECT_EQ(fs::rename_no_replace_at(folder, "c.txt", folder, "d.txt"), 0);
    ::close(folder);
    EXPECT_EQ(read_file(dir / "taken.txt"), "kept");
    EXPECT_EQ(read_file(dir / "d.txt"), "three");
    EXPECT_FALSE(stdfs::exists(dir / "c.txt"));
  }
}

}  // namespace
}  // namespace qmrx::testing
