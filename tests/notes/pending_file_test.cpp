#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "notes/safe_target.h"
#include "support/temp_dir.h"

namespace qmrx::notes {
namespace {

namespace stdfs = std::filesystem;
using qmrx::testing::read_file;
using qmrx::testing::TempDir;
using qmrx::testing::write_file;

using Writer = Result<PendingFile> (*)(const FolderFd&, TempNames&, std::optional<mode_t>, std::string_view);

struct WriterCase {
  const char* name;
  Writer write;
  bool unnamed;  // whether the file has no name in the folder until it is placed
};

const WriterCase kWriters[] = {{"where the file system allows unnamed files", &PendingFile::write, true},
                               {"under a temporary name", &PendingFile::write_named, false}};

std::size_t entries_in(const stdfs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(folder)) ++n;
  return n;
}

struct Folder {
  TempDir root;
  FolderFd fd;
  TempNames names;

  Folder() {
    auto opened = open_root_folder(root.path());
    EXPECT_TRUE(opened);
    if (opened) fd = std::move(*opened);
  }
  PendingFile write(const WriterCase& writer, std::string_view bytes, std::optional<mode_t> mode = std::nullopt) {
    auto written = writer.write(fd, names, mode, bytes);
    EXPECT_TRUE(written) << written.error().to_string();
    return written ? std::move(*written) : PendingFile{};
  }
};

// The file takes its name only when placed, never over what is there unless asked, and
// leaves nothing behind when it is not placed. A test folder on a file system without
// unnamed files would take the named way for both.
TEST(PendingFile, TakesItsNameOnlyWhenPlacedAndNeverOverWhatIsThereUnlessAsked) {
  for (const WriterCase& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    {
      Folder f;
      PendingFile file = f.write(writer, "new text");
      EXPECT_EQ(file.flush(), 0);
      EXPECT_EQ(entries_in(f.root.path()), writer.unnamed ? 0u : 1u);
      auto placed = file.place(f.fd, "note.txt", false, f.names);
      ASSERT_TRUE(placed) << placed.error().to_string();
      EXPECT_TRUE(*placed);
      EXPECT_EQ(read_file(f.root / "note.txt"), "new text");
      EXPECT_EQ(entries_in(f.root.path()), 1u);
    }
    {
      // Taken: refused and still pending, so it can take another name.
      Folder f;
      write_file(f.root / "note.txt", "mine");
      PendingFile file = f.write(writer, "theirs");
      auto refused = file.place(f.fd, "note.txt", false, f.names);
      ASSERT_TRUE(refused);
      EXPECT_FALSE(*refused);
      EXPECT_EQ(read_file(f.root / "note.txt"), "mine");
      auto placed = file.place(f.fd, "note (2).txt", false, f.names);
      ASSERT_TRUE(placed && *placed);
      EXPECT_EQ(read_file(f.root / "note (2).txt"), "theirs");
      EXPECT_EQ(entries_in(f.root.path()), 2u);
    }
    {
      // Replacing keeps the replaced file's mode, and replaces a link instead of writing
      // through it.
      Folder f;
      write_file(f.root / "note.txt", "mine");
      write_file(f.root / "elsewhere.txt", "outside");
      stdfs::create_symlink(f.root / "elsewhere.txt", f.root / "link.txt");
      PendingFile file = f.write(writer, "theirs", 0640);
      auto placed = file.place(f.fd, "note.txt", true, f.names);
      ASSERT_TRUE(placed && *placed);
      EXPECT_EQ(read_file(f.root / "note.txt"), "theirs");
      EXPECT_EQ(stdfs::status(f.root / "note.txt").permissions(), stdfs::perms(0640));
      PendingFile other = f.write(writer, "over the link");
      placed = other.place(f.fd, "link.txt", true, f.names);
      ASSERT_TRUE(placed && *placed);
      EXPECT_FALSE(stdfs::is_symlink(f.root / "link.txt"));
      EXPECT_EQ(read_file(f.root / "link.txt"), "over the link");
      EXPECT_EQ(read_file(f.root / "elsewhere.txt"), "outside");
      EXPECT_EQ(entries_in(f.root.path()), 3u);
    }
    {
      // A folder at the name is never replaced; the discarded file leaves nothing behind.
      Folder f;
      stdfs::create_directory(f.root / "Sub");
      PendingFile file = f.write(writer, "text");
      auto placed = file.place(f.fd, "Sub", true, f.names);
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error().sys_errno(), EISDIR);
      file.discard(f.fd);
      EXPECT_EQ(entries_in(f.root.path()), 1u);
      EXPECT_TRUE(stdfs::is_directory(f.root / "Sub"));
    }
  }
}

}  // namespace
}  // namespace qmrx::notes
