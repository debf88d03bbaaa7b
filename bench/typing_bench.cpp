// How soon a typed burst reaches the disk in the real program: the Todo note is opened for
// editing, 300 keys are typed as fast as xdotool sends them, then Ctrl+S; the bench reads the
// note until it holds the typed text and prints the time from the last key to then, with the
// processor time the program spent from the first key on. Each run starts the program anew on
// a data folder of its own, at the size of the display (a first start is maximized). The
// software renderer draws with one thread unless LP_NUM_THREADS says otherwise: with all the
// cores of an idle machine it draws a frame faster than keys come, which a loaded or small
// machine does not.
// Needs a display and xdotool:
//   xvfb-run -a -s "-screen 0 1400x900x24" bench/bench_typing_bench [runs=9] [keys=300]
// QMRX_TYPING_BASELINE=path adds another build of the program, started in turn with ours.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "program_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double kTargetSeconds = 1.0;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs xdotool with `args` and waits for it.
bool xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Letters and spaces, as a person types them.
std::string burst_of(int keys) {
  const std::string words = "the quick brown fox jumps over the lazy dog and types on ";
  std::string text;
  for (int i = 0; static_cast<int>(text.size()) < keys; ++i) text += words[i % words.size()];
  return text;
}

struct Run {
  double seconds = 0;  // from the last key to the note on disk
  double cpu = 0;      // the program's processor seconds from the first key to then
  double typing = 0;   // how long the keys took to send
};

// The program on a new data folder: the Todo note opened for editing, `text` typed, Ctrl+S.
std::optional<Run> run_once(const fs::path& program, const std::string& text) {
  auto data = qmrx::bench::make_temp_folder("qmrx-typing");
  if (!data) return std::nullopt;
  fs::create_directories(*data / "Notes");
  std::ofstream(*data / "config.toml") << "language = \"en\"\nstartup_open = \"todo\"\n";
  const fs::path note = *data / "Notes" / "start.txt";
  std::ofstream(note) << "A note to type into.\n";

  auto program_run = qmrx::bench::ProgramRun::start(program, *data);
  if (!program_run) return std::nullopt;
  const pid_t pid = program_run->pid();
  const bool shown = program_run->await_line({"first frame presented"}).has_value();
  // The rest of the log is read on a thread, so the program never waits on a full pipe.
  std::thread drain([&] { program_run->read_rest(); });

  std::optional<Run> run;
  if (shown) {
    std::this_thread::sleep_for(1500ms);  // the tree listing arrives, the window idles
    xdotool({"mousemove", "300", "300"});
    xdotool({"key", "ctrl+e"});
    std::this_thread::sleep_for(500ms);
    const double cpu_start = qmrx::bench::process_cpu_seconds(pid);
    const auto typing_start = SteadyClock::now();
    xdotool({"type", "--delay", "2", text});
    const auto last_key = SteadyClock::now();
    xdotool({"key", "ctrl+s"});
    const auto deadline = last_key + 60s;
    while (SteadyClock::now() < deadline && read_text(note).find(text) == std::string::npos) std::this_thread::sleep_for(2ms);
    if (SteadyClock::now() < deadline) {
      run = Run{std::chrono::duration<double>(SteadyClock::now() - last_key).count(), qmrx::bench::process_cpu_seconds(pid) - cpu_start,
                std::chrono::duration<double>(last_key - typing_start).count()};
    }
  }
  program_run->signal(SIGTERM);
  drain.join();
  program_run->end();
  std::error_code ignored;
  fs::remove_all(*data, ignored);
  return run;
}

struct Series {
  std::string name;
  fs::path program;
  std::vector<double> seconds = {}, cpu = {}, typing = {};
  int failed = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs a display: run it under xvfb-run -a -s \"-screen 0 1400x900x24\"\n");
    return 1;
  }
  if (!xdotool({"version"})) {
    std::fprintf(stderr, "needs xdotool\n");
    return 1;
  }
  const int runs = qmrx::bench::count_arg(argc, argv, 1, 9);
  const int keys = qmrx::bench::count_arg(argc, argv, 2, 300);
  const std::string text = burst_of(keys);
  ::setenv("LP_NUM_THREADS", "1", 0);
  std::vector<Series> series{{"this build", qmrx::bench::built_program()}};
  if (const char* baseline = std::getenv("QMRX_TYPING_BASELINE")) series.push_back({"baseline", baseline});

  std::printf("target: a %d-key burst and Ctrl+S on disk within %.1f s of the last key (software renderer threads: %s)\n",
              keys, kTargetSeconds, std::getenv("LP_NUM_THREADS"));
  for (int i = 0; i < runs; ++i) {
    for (Series& s : series) {
      const auto run = run_once(s.program, text);
      if (!run) {
        ++s.failed;
        std::printf("%s, run %d: the note never held the typed text\n", s.name.c_str(), i + 1);
        continue;
      }
      s.seconds.push_back(run->seconds);
      s.cpu.push_back(run->cpu);
      s.typing.push_back(run->typing);
      std::printf("%s, run %d: %.3f s after the last key (%.2f CPU s; typed in %.2f s)\n", s.name.c_str(), i + 1,
                  run->seconds, run->cpu, run->typing);
      std::fflush(stdout);
    }
  }
  for (const Series& s : series) {
    if (s.seconds.empty()) continue;
    const double seconds = qmrx::bench::median(s.seconds);
    std::printf("%s: %d keys on disk %.3f s after the last key, %.2f CPU s of the program (typed in %.2f s; median of %zu runs%s): %s\n",
                s.name.c_str(), keys, seconds, qmrx::bench::median(s.cpu), qmrx::bench::median(s.typing), s.seconds.size(),
                s.failed ? ", some failed" : "", seconds <= kTargetSeconds ? "within the target" : "OVER THE TARGET");
  }
  return 0;
}
