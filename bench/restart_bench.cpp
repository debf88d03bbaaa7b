// How soon the real program ends after its window is closed, and whether a start right after
// the close opens a window: each run starts the program on a new data folder, leaves it idle
// (signed out, nothing to save) for a moment, asks it to close with SIGINT (as the close button
// does, without a question) and at the same moment starts it again on the same folder. The
// bench prints the time from the close to the end of the process with the processor time it
// took meanwhile, and how many second starts said "already running" instead of opening.
// Needs a display:  xvfb-run -a -s "-screen 0 1400x900x24" bench/bench_restart_bench [runs=9]
// QMRX_RESTART_BASELINE=path adds another build of the program, started in turn with ours.

#include <signal.h>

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

constexpr double kTargetSeconds = 0.5;

struct Run {
  double seconds = 0;  // from the close to the end of the process
  double cpu = 0;      // processor seconds from the close to the end
  bool restarted = false;
};

std::optional<Run> run_once(const fs::path& program) {
  auto data = qmrx::bench::make_temp_folder("qmrx-restart");
  if (!data) return std::nullopt;
  std::ofstream(*data / "config.toml") << "language = \"en\"\n";  // "Quillmarrowex is already running."
  std::optional<Run> run;
  {
    auto first = qmrx::bench::ProgramRun::start(program, *data);
    if (first && first->await_line({"first frame presented"})) {
      std::this_thread::sleep_for(1500ms);  // the first listing, the worker's start, then idle
      const double cpu_before = qmrx::bench::process_cpu_seconds(first->pid());
      const auto closed = SteadyClock::now();
      first->signal(SIGINT);
      auto second = qmrx::bench::ProgramRun::start(program, *data);
      const double cpu = first->end() - cpu_before;
      run = Run{std::chrono::duration<double>(SteadyClock::now() - closed).count(), cpu, false};
      if (second) {
        run->restarted = second->await_line({"first frame presented", "already running"}) == 0;
        second->signal(SIGTERM);
        second->end();
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(*data, ignored);
  return run;
}

struct Series {
  std::string name;
  fs::path program;
  std::vector<double> seconds = {}, cpu = {};
  int refused = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs a display: run it under xvfb-run -a -s \"-screen 0 1400x900x24\"\n");
    return 1;
  }
  const int runs = qmrx::bench::count_arg(argc, argv, 1, 9);
  std::vector<Series> series{{"this build", qmrx::bench::built_program()}};
  if (const char* baseline = std::getenv("QMRX_RESTART_BASELINE")) series.push_back({"baseline", baseline});

  std::printf("target: an idle program ends within %.1f s of the close, and a start right after the close opens its window\n",
              kTargetSeconds);
  for (int i = 0; i < runs; ++i) {
    for (Series& s : series) {
      const auto run = run_once(s.program);
      if (!run) {
        std::printf("%s, run %d: the program did not start\n", s.name.c_str(), i + 1);
        continue;
      }
      s.seconds.push_back(run->seconds);
      s.cpu.push_back(run->cpu);
      if (!run->restarted) ++s.refused;
      std::printf("%s, run %d: ended %.3f s after the close (%.3f CPU s), the start right after it %s\n", s.name.c_str(),
                  i + 1, run->seconds, run->cpu, run->restarted ? "opened its window" : "said already running");
      std::fflush(stdout);
    }
  }
  for (const Series& s : series) {
    if (s.seconds.empty()) continue;
    const double seconds = qmrx::bench::median(s.seconds);
    std::printf("%s: ended %.3f s after the close, %.3f CPU s (median of %zu runs); %d of %zu starts right after the close refused: %s\n",
                s.name.c_str(), seconds, qmrx::bench::median(s.cpu), s.seconds.size(), s.refused, s.seconds.size(),
                seconds <= kTargetSeconds && s.refused == 0 ? "within the target" : "OVER THE TARGET");
  }
  return 0;
}
