// Tree scan of 50,000 files in 2,000 folders, timed side by side with `find -printf`.
// Usage: bench_tree_scan_bench [tree folder]   (a temporary folder by default)

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "notes/tree.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

double run_find(const stdfs::path& root) {
  const auto start = Clock::now();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    ::execlp("find", "find", root.c_str(), "-printf", "%P\\n", nullptr);
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = qmrx::bench::BenchFolder::from_args(argc, argv, "qmrx-tree-bench");
  if (!folder) return 1;
  const stdfs::path& root = folder->root();
  if (!stdfs::exists(root / "Top 00")) generate(root);
  std::size_t nodes = 0;
  const double ours = qmrx::bench::median_of(7, [&] {
    const auto start = Clock::now();
    nodes = count_nodes(qmrx::notes::scan_notes_tree(root, root, 0));
    return std::chrono::duration<double>(Clock::now() - start).count();
  });
  const double find = qmrx::bench::median_of(7, [&] { return run_find(root); });
  fmt::print("tree scan of {} entries: ours {:.3f} s, find -printf {:.3f} s, ratio {:.2f}x\n", nodes, ours, find,
             ours / find);
  return 0;
}
