// Time from process start to the first presented frame of the real program, with a notes
// folder of 10,000 notes, and the memory it uses then, beside the same figures of a bare
// GLFW window with an OpenGL context that draws one frame (this program started again with
// --bare-window), the two started in turn. Needs a display (run it under xvfb-run when
// there is none):  xvfb-run -a bench/bench_startup_bench [runs]
//
// Both write "first frame presented" to standard error right after the first buffer swap;
// the bench reads it through a pipe, stops the clock at that line, then reads the process's
// peak resident memory.

#include <GLFW/glfw3.h>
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

// A "Name:   123 kB" field of /proc/PID/status, in KiB.
long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

// The bare window: what any program with a GLFW window and an OpenGL context pays.
int bare_window() {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* window = glfwCreateWindow(1280, 760, "bare", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(window);
  std::fputs("first frame presented\n", stderr);
  std::fflush(stderr);
  while (!glfwWindowShouldClose(window)) glfwWaitEvents();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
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
  long rss = 0;   // KiB at the first frame
  long peak = 0;  // KiB, the most resident memory up to the first frame
  long anon = 0;  // KiB resident at the first frame that no file backs
};

// Starts `path` with `args` and `data` as its data folder (none for the bare window).
std::optional<Run> run_once(const std::string& path, const std::vector<std::string>& args, const fs::path& data) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (!entry.starts_with("QMRX_")) env.push_back(entry);
  }
  if (!data.empty()) {
    env.push_back("QMRX_DATA_DIR=" + data.string());
    env.push_back("QMRX_LOG=Quillmarrowex=debug,warn");
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> arg_copies{path};
  arg_copies.insert(arg_copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) return std::nullopt;

  std::optional<Run> result;
  FILE* err = fdopen(fds[0], "r");
  char line[4096];
  while (std::fgets(line, sizeof line, err)) {
    if (std::string_view(line).find("first frame presented") != std::string_view::npos) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      result = Run{std::chrono::duration<double, std::milli>(elapsed).count(), cpu_ms(pid), status_kib(pid, "VmRSS:"),
                   status_kib(pid, "VmHWM:"), status_kib(pid, "RssAnon:")};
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

// The median run by time, with the median peak memory of all runs.
Run median_run(std::vector<Run> results) {
  std::sort(results.begin(), results.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
  Run median = results[results.size() / 2];
  std::vector<long> peaks;
  for (const auto& r : results) peaks.push_back(r.peak);
  std::sort(peaks.begin(), peaks.end());
  median.peak = peaks[peaks.size() / 2];
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--bare-window") return bare_window();
  if (!std::getenv("DISPLAY")) {
    std::puts("startup_bench: no display; run it under xvfb-run");
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path data = fs::temp_directory_path() / ("qmrx-startup-bench-" + std::to_string(getpid()));
  fs::remove_all(data);
  make_notes(data / "Notes", 10'000);

  // In turn, so both see the same load of the machine.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<Run> ours, bare;
  for (int i = 0; i < runs; ++i) {
    if (auto run = run_once(self, {"--bare-window"}, {})) bare.push_back(*run);
    if (auto run = run_once(program().string(), {}, data)) ours.push_back(*run);
  }
  fs::remove_all(data);
  if (ours.empty() || bare.empty()) {
    std::puts(ours.empty() ? "startup_bench: the program never presented a frame"
                           : "startup_bench: the bare window never presented a frame");
    return 1;
  }
  const Run o = median_run(ours);
  const Run b = median_run(bare);
  std::printf("bare GLFW window, first frame: median %.1f ms (%zu runs), peak resident %.1f MiB (%.1f MiB not file-backed)\n",
              b.ms, bare.size(), b.peak / 1024.0, b.anon / 1024.0);
  std::printf("ours with 10,000 notes, first frame: median %.1f ms (%zu runs), CPU time %.1f ms, peak resident %.1f MiB "
              "(%.1f MiB not file-backed)\n",
              o.ms, ours.size(), o.cpu, o.peak / 1024.0, o.anon / 1024.0);
  std::printf("against the bare window: first frame %.2fx (target at most 1.25x), peak memory %.2fx (target at most 1.5x)\n",
              o.ms / b.ms, static_cast<double>(o.peak) / static_cast<double>(b.peak));
  return 0;
}
