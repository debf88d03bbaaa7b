// Time from process start to the first presented frame of the real program, with a notes
// folder of 10,000 notes, and the memory it uses then. Needs a display (run it under
// xvfb-run when there is none):  xvfb-run -a bench/bench_startup_bench [runs]
//
// The program logs "first frame presented" (debug, target Quillmarrowex) right after the
// first buffer swap; the bench reads its standard error through a pipe and stops the clock
// at that line.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quillmarrowex"; }

void make_notes(const fs::path& notes, int count) {
  for (int i = 0; i < count; ++i) {
    const fs::path folder = notes / ("folder" + std::to_string(i % 100));
    fs::create_directories(folder);
    std::ofstream(folder / ("note" + std::to_string(i) + ".txt"))
        << "Note " << i << "\n筆記內容 " << i << "\nsome text to make the file look like a note.\n";
  }
}

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// CPU time (user + system) the process has used so far, in milliseconds.
double cpu_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Run {
  double ms = 0;
  double cpu = 0;
  long rss = 0;
};

std::optional<Run> run_once(const fs::path& data) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (!entry.starts_with("QMRX_")) env.push_back(entry);
  }
  env.push_back("QMRX_DATA_DIR=" + data.string());
  env.push_back("QMRX_LOG=Quillmarrowex=debug,warn");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string path = program().string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) return std::nullopt;

  std::optional<Run> result;
  FILE* err = fdopen(fds[0], "r");
  char line[4096];
  while (std::fgets(line, sizeof line, err)) {
    if (std::string_view(line).find("first frame presented") != std::string_view::npos) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      result = Run{std::chrono::duration<double, std::milli>(elapsed).count(), cpu_ms(pid), rss_kib(pid)};
      break;
    }
  }
  kill(pid, SIGTERM);
  while (std::fgets(line, sizeof line, err)) {
  }
  std::fclose(err);
  waitpid(pid, nullptr, 0);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::puts("startup_bench: no display; run it under xvfb-run");
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path data = fs::temp_directory_path() / ("qmrx-startup-bench-" + std::to_string(getpid()));
  fs::remove_all(data);
  make_notes(data / "Notes", 10'000);

  std::vector<Run> results;
  for (int i = 0; i < runs; ++i) {
    if (auto run = run_once(data)) results.push_back(*run);
  }
  fs::remove_all(data);
  if (results.empty()) {
    std::puts("startup_bench: the program never presented a frame");
    return 1;
  }
  std::sort(results.begin(), results.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
  const Run& median = results[results.size() / 2];
  std::printf("start to first frame, 10,000 notes: median %.1f ms (min %.1f, max %.1f, %zu runs), "
              "CPU time of the process %.1f ms; resident memory at the first frame %.1f MiB "
              "(target: at most 300 ms)\n",
              median.ms, results.front().ms, results.back().ms, results.size(), median.cpu, median.rss / 1024.0);
  return 0;
}
