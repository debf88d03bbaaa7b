#pragma once
// Folder trees written from and read back into a map: a key ending in "/" is a folder,
// every other key a file with its bytes.

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace qmrx::legacy {

using Tree = std::map<std::string, std::string>;

inline void make_tree(const std::filesystem::path& root, const Tree& tree) {
  std::filesystem::create_directories(root);
  for (const auto& [relative, bytes] : tree) {
    if (relative.ends_with('/')) {
      std::filesystem::create_directories(root / relative);
    } else {
      testing::write_file(root / relative, bytes);
    }
  }
}

// Every folder and regular file below `root`; a link shows as "-> target".
inline Tree read_tree(const std::filesystem::path& root) {
  Tree tree;
  if (!std::filesystem::exists(root)) return tree;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      tree[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = testing::read_file(it->path());
    }
  }
  return tree;
}

// `tree` with an entry for every folder that holds one of its entries.
inline Tree with_parents(Tree tree) {
  const Tree given = tree;
  for (const auto& [relative, bytes] : given) {
    for (auto parent = std::filesystem::path(relative).parent_path(); !parent.empty(); parent = parent.parent_path()) {
      tree[parent.string() + "/"] = "";
    }
  }
  return tree;
}

}  // namespace qmrx::legacy
