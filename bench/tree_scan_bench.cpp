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

template <class F>
double median_of(int runs, F f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(f());
  std::ranges::sort(times);
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path root;
  bool temporary = false;
  if (argc > 1) {
    root = argv[1];
  } else {
    std::string pattern = (stdfs::temp_directory_path() / "qmrx-tree-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    root = pattern;
    temporary = true;
  }
  if (!stdfs::exists(root / "Top 00")) generate(root);
  std::size_t nodes = 0;
  const double ours = median_of(7, [&] {
    const auto start = Clock::now();
    nodes = count_nodes(qmrx::notes::scan_notes_tree(root, root, 0));
    return std::chrono::duration<double>(Clock::now() - start).count();
  });
  const double find = median_of(7, [&] { return run_find(root); });
  fmt::print("tree scan of {} entries: ours {:.3f} s, find -printf {:.3f} s, ratio {:.2f}x\n", nodes, ours, find,
             ours / find);
  if (temporary) stdfs::remove_all(root);
  return 0;
}
