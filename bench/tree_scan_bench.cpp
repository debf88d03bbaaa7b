// Tree scan of 50,000 files in 2,000 folders against `find -printf` over the same tree, the
// two in turn, with processor time beside wall time. No target: the figure is shown beside
// its reference.
// Usage: bench_tree_scan_bench [tree-folder [pairs]]   (a temporary folder by default)

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "notes/tree.h"

namespace stdfs = std::filesystem;

namespace {

constexpr int kFolders = 2000;
constexpr int kFiles = 50000;

// 40 top folders of 50 sub-folders each, the files spread over the sub-folders.
void generate(const stdfs::path& root) {
  std::vector<stdfs::path> folders;
  for (int top = 0; top < 40; ++top) {
    for (int sub = 0; sub < kFolders / 40; ++sub) {
      folders.push_back(root / fmt::format("Top {:02}", top) / fmt::format("Sub {:02}", sub));
      stdfs::create_directories(folders.back());
    }
  }
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(folders[static_cast<std::size_t>(i) % folders.size()] / fmt::format("Note {:05}.txt", i)) << "x";
  }
}

std::size_t count_nodes(const std::vector<qmrx::notes::TreeNode>& nodes) {
  std::size_t n = nodes.size();
  for (const auto& node : nodes) n += count_nodes(node.children);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = qmrx::bench;
  const auto folder = bench::BenchFolder::from_args(argc, argv, "qmrx-tree-bench");
  if (!folder) return 1;
  const int pairs = bench::pairs_arg(argc, argv, 2);
  const stdfs::path& root = folder->root();
  bench::print_heading(fmt::format("tree scan of {} files in {} folders against find -printf, {} pairs", kFiles,
                                   kFolders, pairs),
                       {});
  generate(root);
  std::size_t nodes = 0;
  const bench::Pairs result = bench::alternate(
      pairs, [&] { return bench::time_run([&] { nodes = count_nodes(qmrx::notes::scan_notes_tree(root, root, 0)); }); },
      [&] { return bench::run_program_timed(root, {"find", root.string(), "-printf", "%P\\n"}); });
  fmt::print("{} entries:\n", nodes);
  bench::print_pairs("tree scan", "find -printf", result);
  bench::print_closing_load();
  return 0;
}
