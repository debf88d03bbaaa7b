#pragma once
// Helpers shared by the benchmark programs.

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace qmrx::bench {

// Seconds since `start` on the steady clock.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds a timeval of a resource usage holds.
inline double usage_seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// What one run took: seconds on the wall clock and seconds of processor time. On a busy
// machine the wall time also holds the time spent waiting for a processor; the processor
// time does not.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

// Runs a program in `folder` with its output discarded and returns its wall time and the
// processor time it used (its own children included); a program that fails ends the bench.
// It is spawned without copying this process's memory, so a bench that holds much of it
// does not slow the reference down.
inline Timing run_program_timed(const std::filesystem::path& folder, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage{};
  if (spawned == 0) ::wait4(pid, &status, 0, &usage);
  const double wall = seconds_since(start);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return {wall, usage_seconds(usage.ru_utime) + usage_seconds(usage.ru_stime)};
}

// Runs a search program (grep, rg) with its output into the file `output` under a UTF-8
// locale, so that it folds letter case as a Unicode-aware search must and reads every file
// (to /dev/null grep stops at the first hit). Finding nothing (exit status 1) is a run like
// any other; nothing when the program cannot be started or fails.
inline std::optional<Timing> run_search_program_timed(const std::vector<std::string>& args, const std::string& output) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings{"LC_ALL=C.UTF-8"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("LC_ALL=")) env_strings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  struct rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double wall = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return Timing{wall, usage_seconds(usage.ru_utime) + usage_seconds(usage.ru_stime)};
}

// The wall time of run_program_timed.
inline double run_program(const std::filesystem::path& folder, std::vector<std::string> args) {
  return run_program_timed(folder, std::move(args)).wall;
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

// Processor seconds (user and system) used so far by this whole process, every thread
// included (the in-process fake server's too).
inline double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Processor seconds used so far by the calling thread alone.
inline double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Times `f` on the wall clock and on a processor clock: by default the whole process's.
template <class F>
Timing time_run(F&& f, double (*cpu_seconds)() = process_cpu_seconds) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  f();
  const double cpu = cpu_seconds() - cpu_start;
  return {seconds_since(start), cpu};
}

// Times `f` on the wall clock and on the processor clock of the calling thread (for work
// that runs on one thread while others of the process may be busy with something else).
template <class F>
Timing time_on_thread(F&& f) {
  return time_run(std::forward<F>(f), thread_cpu_seconds);
}

// The timings of one figure over its runs.
struct Series {
  std::vector<Timing> runs;

  void add(Timing timing) { runs.push_back(timing); }
  std::size_t size() const { return runs.size(); }
  double wall() const { return median(pick(&Timing::wall)); }
  double cpu() const { return median(pick(&Timing::cpu)); }
  std::vector<double> pick(double Timing::*field) const {
    std::vector<double> values;
    for (const Timing& run : runs) values.push_back(run.*field);
    return values;
  }
};

// The median over the pairs of each pair's own ratio, `ours` over `reference`: a pair's two
// runs come close together in time, so a change of the machine's load between pairs falls
// on both of its halves.
inline double median_ratio(const Series& ours, const Series& reference, double Timing::*field) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(ours.size(), reference.size()); ++i) {
    ratios.push_back(ours.runs[i].*field / reference.runs[i].*field);
  }
  return ratios.empty() ? 0.0 : median(std::move(ratios));
}

// A figure measured in pairs with its reference.
struct Pairs {
  Series ours;
  Series reference;

  double wall_ratio() const { return median_ratio(ours, reference, &Timing::wall); }
  double cpu_ratio() const { return median_ratio(ours, reference, &Timing::cpu); }
};

// The fewest pairs (or runs) a figure is the median of.
constexpr int kMinPairs = 9;

// The number of pairs given as the program's argument `index`: `fallback` when it is
// missing, and never fewer than kMinPairs.
inline int pairs_arg(int argc, char** argv, int index, int fallback = kMinPairs) {
  return std::max(kMinPairs, count_arg(argc, argv, index, fallback));
}

// Runs `ours` and `reference` in turn, `pairs` times each; each returns the Timing of its
// run. The one that goes first changes from pair to pair, so that neither always finds the
// caches as the other left them.
template <class Ours, class Reference>
Pairs alternate(int pairs, Ours&& ours, Reference&& reference) {
  Pairs result;
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) {
      result.ours.add(ours());
      result.reference.add(reference());
    } else {
      result.reference.add(reference());
      result.ours.add(ours());
    }
  }
  return result;
}

// The machine's load average over 1, 5 and 15 minutes and its number of processors.
inline std::string machine_load() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return fmt::format("load average {} {} {} on {} processors", one, five, fifteen, ::sysconf(_SC_NPROCESSORS_ONLN));
}

// The bench's closing line: the machine's load as the run ends.
inline void print_closing_load() { fmt::print("at the end: {}\n", machine_load()); }

// A target a figure is held to: at most `at_most` in the unit its line shows, or, with no
// number, the rule the figure's name says.
struct Target {
  std::string figure;
  std::optional<double> at_most;
  std::string unit = "x";
};

// "met" or "NOT met".
inline std::string_view verdict(double value, double at_most) { return value <= at_most ? "met" : "NOT met"; }

// The bench's opening lines: what it measures, the machine's load and the targets in
// force (or that it has none).
inline void print_heading(std::string_view what, std::initializer_list<Target> targets) {
  fmt::print("{}\n{}\n", what, machine_load());
  if (targets.size() == 0) fmt::print("targets in force: none\n");
  for (const Target& target : targets) {
    if (target.at_most) {
      fmt::print("target in force: {} at most {:g}{}\n", target.figure, *target.at_most, target.unit);
    } else {
      fmt::print("target in force: {}\n", target.figure);
    }
  }
  std::fflush(stdout);
}

// One line of a figure's medians: wall and processor time, scaled into `unit` (1000 and
// "ms" for milliseconds).
inline void print_series(std::string_view name, const Series& series, double scale = 1.0,
                         std::string_view unit = "s") {
  fmt::print("  {:<34} wall {:9.4f} {}  processor {:9.4f} {}  (median of {})\n", name, series.wall() * scale, unit,
             series.cpu() * scale, unit, series.size());
}

// A figure beside its reference, both medians, and the ratio of each pair's two runs with
// its verdict against `target` (none: no target for it).
inline void print_pairs(std::string_view ours_name, std::string_view reference_name, const Pairs& pairs,
                        std::optional<double> target = std::nullopt, double scale = 1.0, std::string_view unit = "s") {
  print_series(ours_name, pairs.ours, scale, unit);
  print_series(std::string(reference_name) + " (reference)", pairs.reference, scale, unit);
  const double wall = pairs.wall_ratio(), cpu = pairs.cpu_ratio();
  fmt::print("  {:<34} wall {:7.2f}x     processor {:7.2f}x     (median of {} pairs' ratios)", "ratio", wall, cpu,
             std::min(pairs.ours.size(), pairs.reference.size()));
  if (target) {
    fmt::print("; target at most {:.2f}x: wall {}, processor {}", *target, verdict(wall, *target), verdict(cpu, *target));
  }
  fmt::print("\n");
}

// A figure with no reference to run beside it, with its verdict against `target` (in the
// unit of the line; none: no target for it).
inline void print_alone(std::string_view name, const Series& series, std::optional<double> target = std::nullopt,
                        double scale = 1.0, std::string_view unit = "s") {
  print_series(name, series, scale, unit);
  fmt::print("  {:<34} no reference", "");
  if (target) {
    fmt::print("; target at most {:g} {}: wall {}, processor {}", *target, unit, verdict(series.wall() * scale, *target),
               verdict(series.cpu() * scale, *target));
  }
  fmt::print("\n");
}

// Removes what an earlier run left and flushes the removal to the disk, so that the next
// run's own flush does not also pay for the bench's deletions.
inline void remove_and_flush(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  ::sync();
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
