#pragma once
// Folder trees written from a map and read back (support/file_tree.h): a key ending in "/"
// is a folder, every other key a file with its bytes.

#include <filesystem>
#include <map>
#include <string>

#include "legacy/import_plan.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace qmrx::legacy {

using Tree = testing::FileTree;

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

using testing::read_tree;

inline void PrintTo(const LegacyRefusal& refusal, std::ostream* os) {
  *os << "{" << refusal.relative << " " << static_cast<int>(refusal.reason) << " " << refusal.detail << "}";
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
