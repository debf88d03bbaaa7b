#include "sync/apply/conflict_copies_listing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace qmrx::sync {

void PrintTo(const ConflictCopyEntry& e, std::ostream* os) {
  *os << "{" << e.copy_path << ", " << e.original_path.value_or("(none)") << "}";
}

namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

using Entries = std::vector<ConflictCopyEntry>;

TEST(ListConflictCopies, PairsEachCopyWithItsNote) {
  TempDir dir;
  write_file(dir / "plan.txt", "mine");
  write_file(dir / "plan_conflict_PC_20250302_140509.txt", "theirs");
  write_file(dir / "a/Note.md", "n");
  write_file(dir / "a/Note_conflict_Laptop_20240101_120000.md", "c");
  // The note of this copy is gone.
  write_file(dir / "a/gone_conflict_PC_20240101_120000.txt", "c");
  // No extension: the stem is the whole name.
  write_file(dir / "todo_conflict_PC_1", "c");
  write_file(dir / "todo", "t");
  // The mark in the extension only, or nowhere: not copies.
  write_file(dir / "a._conflict_", "x");
  write_file(dir / "plain.txt", "x");

  EXPECT_EQ(list_conflict_copies(dir.path()),
            (Entries{{"a/Note_conflict_Laptop_20240101_120000.md", "a/Note.md"},
                     {"a/gone_conflict_PC_20240101_120000.txt", std::nullopt},
                     {"plan_conflict_PC_20250302_140509.txt", "plan.txt"},
                     {"todo_conflict_PC_1", "todo"}}));
}

TEST(ListConflictCopies, OnlyRegularFilesCount) {
  TempDir dir;
  // The original is a folder, or a link to a file: neither is the note.
  stdfs::create_directories(dir / "folder.txt");
  write_file(dir / "folder_conflict_PC_1.txt", "c");
  write_file(dir / "target.txt", "t");
  stdfs::create_symlink(dir / "target.txt", dir / "linked.txt");
  write_file(dir / "linked_conflict_PC_1.txt", "c");
  // A link named like a copy is not listed, and a linked folder is not walked.
  stdfs::create_symlink(dir / "target.txt", dir / "target_conflict_PC_1.txt");
  stdfs::create_directories(dir / "outside");
  write_file(dir / "outside/x_conflict_PC_1.txt", "c");
  stdfs::create_directory_symlink(dir / "outside", dir / "inside");
  // A folder named like a copy is walked, not listed.
  stdfs::create_directories(dir / "f_conflict_PC_1");

  EXPECT_EQ(list_conflict_copies(dir.path()), (Entries{{"folder_conflict_PC_1.txt", std::nullopt},
                                                       {"linked_conflict_PC_1.txt", std::nullopt},
                                                       {"outside/x_conflict_PC_1.txt", std::nullopt}}));
}

TEST(ListConflictCopies, SortsByBytesAndSkipsInvalidPaths) {
  TempDir dir;
  write_file(dir / "b_conflict_PC_1.txt", "c");
  write_file(dir / "B_conflict_PC_1.txt", "c");
  write_file(dir / "é_conflict_PC_1.txt", "c");
  write_file(dir / "a/z_conflict_PC_1.txt", "c");
  // Not a valid note name: a colon, and bytes that are not UTF-8.
  write_file(dir / "bad:name_conflict_PC_1.txt", "c");
  write_file(dir.path() / std::string("\xFF_conflict_PC_1.txt"), "c");

  EXPECT_EQ(list_conflict_copies(dir.path()),
            (Entries{{"B_conflict_PC_1.txt", std::nullopt},
                     {"a/z_conflict_PC_1.txt", std::nullopt},
                     {"b_conflict_PC_1.txt", std::nullopt},
                     {"é_conflict_PC_1.txt", std::nullopt}}));
}

TEST(ListConflictCopies, MissingFolderGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(list_conflict_copies(dir / "absent").empty());
}

}  // namespace
}  // namespace qmrx::sync
