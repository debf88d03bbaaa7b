#pragma once
// Helpers shared by the benchmark programs.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmrx::bench {

// Seconds since `start` on the steady clock.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program in `folder` with its output discarded and returns the time it took; a
// program that fails ends the bench.
inline double run_program(const std::filesystem::path& folder, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) _exit(127);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double took = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return took;
}

// The same walk as the scan's, minus everything but the stat of each item.
inline std::size_t bare_walk(const std::filesystem::path& folder) {
  std::size_t count = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> subfolders;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ++count;
    if (S_ISDIR(st.st_mode)) subfolders.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& sub : subfolders) count += bare_walk(folder / sub);
  return count;
}

// The median of `values` (the upper one of an even count); at least one value.
inline double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// The median of `runs` timings returned by `f`.
template <class F>
double median_of(int runs, F f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(f());
  return median(std::move(times));
}

// The whole number given as the program's argument `index`, or `fallback` when it is
// missing or not a positive number.
inline int count_arg(int argc, char** argv, int index, int fallback) {
  if (argc <= index) return fallback;
  const int value = std::atoi(argv[index]);
  return value > 0 ? value : fallback;
}

// A new folder below the system's temporary folder, named from `prefix`.
inline std::optional<std::filesystem::path> make_temp_folder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

// The folder a benchmark works in: the one named on its command line, kept afterwards,
// or a temporary one that is removed when this object goes.
class BenchFolder {
 public:
  static std::optional<BenchFolder> from_args(int argc, char** argv, std::string_view prefix) {
    if (argc > 1) {
      // A bench never writes into a folder that already holds files.
      std::error_code ec;
      if (std::filesystem::exists(argv[1], ec) && !std::filesystem::is_empty(argv[1], ec)) {
        std::fprintf(stderr, "%s is not empty: give an empty or new folder\n", argv[1]);
        return std::nullopt;
      }
      std::filesystem::create_directories(argv[1], ec);
      return BenchFolder(argv[1], false);
    }
    auto folder = make_temp_folder(prefix);
    if (!folder) return std::nullopt;
    return BenchFolder(*folder, true);
  }
  BenchFolder(BenchFolder&& other) noexcept : root_(std::move(other.root_)), temporary_(std::exchange(other.temporary_, false)) {}
  BenchFolder& operator=(BenchFolder&&) = delete;
  ~BenchFolder() {
    std::error_code ignored;
    if (temporary_) std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  BenchFolder(std::filesystem::path root, bool temporary) : root_(std::move(root)), temporary_(temporary) {}
  std::filesystem::path root_;
  bool temporary_;
};

}  // namespace qmrx::bench
