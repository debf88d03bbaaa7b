#pragma once
// A folder read back into a map for comparing whole trees: a key ending in "/" is a folder,
// every other key a file with its bytes, and a link shows as "-> target".

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace qmrx::testing {

using FileTree = std::map<std::string, std::string>;

// Everything below `root` by relative path; empty when `root` is missing.
inline FileTree read_tree(const std::filesystem::path& root) {
  FileTree tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      tree[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = read_file(it->path());
    }
  }
  return tree;
}

}  // namespace qmrx::testing
