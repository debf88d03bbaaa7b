#pragma once
// The notes folder read as a tree of folders and notes for the tree panel. The whole
// folder is read again for every refresh; links are never followed.

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qmrx::notes {

struct TreeNode {
  std::string name;
  std::string path;
  std::vector<TreeNode> children;
  bool is_folder = false;
  bool operator==(const TreeNode&) const = default;
};

// Folders below this depth are listed without their children.
inline constexpr unsigned kMaxTreeDepth = 64;

// The entries of `folder` (below `root`; depth 0 is the notes folder itself), each with its
// subtree: folders first, then notes, each group in `tree_entry_order`. Never fails:
// what cannot be read is left out or listed empty.
std::vector<TreeNode> scan_notes_tree(const std::filesystem::path& root, const std::filesystem::path& folder,
                                      unsigned depth);

// By the lower-case forms, byte by byte; a prefix sorts first.
std::strong_ordering tree_entry_order(std::string_view a, std::string_view b);

// The relative paths of every folder of the tree, each before its subfolders, in tree order.
std::vector<std::string> list_folders(const std::vector<TreeNode>& tree);

}  // namespace qmrx::notes
