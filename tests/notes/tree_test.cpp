/*
 * Builds small folder trees in a fresh temporary directory and checks what scan_notes_tree returns
 * for them: which entries are listed, in what order and with which paths. The fixture's helpers
 * create files and folders relative to the temporary root, and scan() passes that root both as the
 * base for paths and as the folder to read, at depth 0. The plain tests at the end check the name
 * comparison and the flattening of a scanned tree into folder paths.
 */
#include "notes/tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace qmrx::notes {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;

std::vector<std::string> names(const std::vector<TreeNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.name);
  return out;
}

// Looks at one level only and returns a pointer into `nodes`, so the vector must outlive the
// result; null when no name matches.
const TreeNode* find(const std::vector<TreeNode>& nodes, std::string_view name) {
  for (const auto& n : nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

class TreeScan : public ::testing::Test {
 protected:
  // The tests rely on write_file creating missing parent folders: "Work" is never made by hand.
  void file(const std::string& rel) { testing::write_file(temp / rel, "x"); }
  void folder(const std::string& rel) { stdfs::create_directories(temp / rel); }
  std::vector<TreeNode> scan() { return scan_notes_tree(temp.path(), temp.path(), 0); }
  TempDir temp;
};

TEST_F(TreeScan, FoldersFirstThenNotesByLowerCaseAndTodoHiddenOnlyAtTop) {
  file("b.txt");
  file("A.txt");
  folder("zeta");
  folder("Alpha");
  file("start.txt");
  file("Work/start.txt");
  file("Work/ä.txt");
  file("Work/Ä2.txt");
  file("Work/a.txt");
  file("Work/ab.txt");
  file("Work/B.txt");
  const auto tree = scan();
  EXPECT_EQ(names(tree), (std::vector<std::string>{"Alpha", "Work", "zeta", "A.txt", "b.txt"}));
  const TreeNode* work = find(tree, "Work");
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(work->is_folder);
  EXPECT_EQ(work->path, "Work");
  // "a" < "ab" < "b" < "start" < "ä" (U+00E4 sorts after ASCII) < "ä2".
  EXPECT_EQ(names(work->children),
            (std::vector<std::string>{"a.txt", "ab.txt", "B.txt", "start.txt", "ä.txt", "Ä2.txt"}));
  EXPECT_EQ(work->children[0].path, "Work/a.txt");
  EXPECT_FALSE(work->children[0].is_folder);
}

TEST_F(TreeScan, TodoInOtherCaseHiddenButAFolderNamedLikeItStays) {
  file("START.TXT");
  folder("sub/start.txt");
  EXPECT_EQ(names(scan()), std::vector<std::string>{"sub"});
  // The scanned tree is a temporary, so the pointer into it is good only until this statement
  // ends; names() copies the strings out before that.
  EXPECT_EQ(names(find(scan(), "sub")->children), std::vector<std::string>{"start.txt"});

  // A fresh root whose only entry is a folder with the hidden file's name: even at the top it is
  // listed, because the rule applies to files.
  TempDir other;
  stdfs::create_directories(other / "Start.txt");
  EXPECT_EQ(names(scan_notes_tree(other.path(), other.path(), 0)), std::vector<std::string>{"Start.txt"});
}

TEST_F(TreeScan, IgnoredNamesNeverAppearAtAnyDepth) {
  for (const auto* name : {".git/config", "desktop.ini", "~$x.docx", "a.tmp", "a~", ".obsidian/x.txt", "~tmp~/x.txt",
                           "Work/.hidden", "Work/Thumbs.db", "Work/b.swp", "Work/keep.txt"}) {
    file(name);
  }
  const auto tree = scan();
  EXPECT_EQ(names(tree), std::vector<std::string>{"Work"});
  EXPECT_EQ(names(tree[0].children), std::vector<std::string>{"keep.txt"});
}

TEST_F(TreeScan, LinksAreNotListedNorFollowed) {
  TempDir outside;
  testing::write_file(outside / "secret.txt", "x");
  file("real/a.txt");
  file("note.txt");
  stdfs::create_directory_symlink(outside.path(), temp / "out");
  stdfs::create_directory_symlink(temp / "real", temp / "inside");
  stdfs::create_symlink(temp / "note.txt", temp / "note-link.txt");
  stdfs::create_symlink(temp / "missing", temp / "dangling.txt");
  EXPECT_EQ(names(scan()), (std::vector<std::string>{"real", "note.txt"}));
}

TEST_F(TreeScan, EmptyAndUnreadableFoldersListedWithoutChildren) {
  folder("empty");
  file("locked/a.txt");
  ::chmod((temp / "locked").c_str(), 0);
  const auto tree = scan();
  ASSERT_EQ(names(tree), (std::vector<std::string>{"empty", "locked"}));
  EXPECT_TRUE(tree[0].children.empty());
  // Root bypasses permission bits and could read the folder despite mode 0, so the check holds
  // only for other users.
  if (::geteuid() != 0) {
    EXPECT_TRUE(tree[1].children.empty());
  }
}

TEST_F(TreeScan, DepthLimitStopsChildrenAtDepth64) {
  stdfs::path chain = temp.path();
  for (int i = 1; i <= 70; ++i) {
    chain /= "d" + std::to_string(i);
  }
  stdfs::create_directories(chain);
  const auto tree = scan();
  int listed = 0;
  const TreeNode* deepest = nullptr;
  // Each level holds a single folder, so front() stands for the whole level. `deepest` points into
  // `tree`, and the walk ends at the first empty list of children.
  for (const auto* level = &tree; !level->empty(); level = &deepest->children) {
    ++listed;
    deepest = &level->front();
  }
  // d1 is found at depth 0; d65, found at depth 64, is listed without children.
  EXPECT_EQ(listed, 65);
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(deepest->name, "d65");
}

TEST_F(TreeScan, InvalidUtf8NamesAndMissingRootGiveNothing) {
  // The byte 0xFF never occurs in valid UTF-8, yet Linux accepts it in a file name.
  file(std::string("bad\xFF.txt"));
  file("ok.txt");
  EXPECT_EQ(names(scan()), std::vector<std::string>{"ok.txt"});
  EXPECT_TRUE(scan_notes_tree(temp / "missing", temp / "missing", 0).empty());
}

TEST_F(TreeScan, SubfolderScanKeepsPathsRelativeToRoot) {
  file("Work/Sub/a.txt");
  // Here the root and the scanned folder differ. Paths are built from the first, so "Work/Sub"
  // keeps its prefix, and depth 1 is where a scan from the root would reach these entries.
  const auto nodes = scan_notes_tree(temp.path(), temp / "Work", 1);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].path, "Work/Sub");
  EXPECT_EQ(nodes[0].children[0].path, "Work/Sub/a.txt");
}

TEST(TreeEntryOrder, ComparesLowerCaseBytesWithPrefixFirst) {
  EXPECT_EQ(tree_entry_order("A.txt", "a.txt"), std::strong_ordering::equal);
  EXPECT_EQ(tree_entry_order("a", "AB"), std::strong_ordering::less);
  // Bytes are compared as unsigned: "z" is 0x7A and "ä" starts with 0xC3.
  EXPECT_EQ(tree_entry_order("Z", "ä"), std::strong_ordering::less);
  EXPECT_EQ(tree_entry_order("b", "A"), std::strong_ordering::greater);
}

TEST(ListFolders, DepthFirstEachFolderBeforeItsSubfolders) {
  TempDir temp;
  for (const auto* f : {"b/x/y", "a", "b/w"}) stdfs::create_directories(temp / f);
  testing::write_file(temp / "b/note.txt", "x");
  EXPECT_EQ(list_folders(scan_notes_tree(temp.path(), temp.path(), 0)),
            (std::vector<std::string>{"a", "b", "b/w", "b/x", "b/x/y"}));
}

}  // namespace
}  // namespace qmrx::notes
