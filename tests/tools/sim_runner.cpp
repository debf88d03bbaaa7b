// The sync simulation's helper program.
//   sim-runner pass NOTES DATA DEVICE BASE_URL REFRESH_TOKEN [RENAMES]
//     runs one pass of a simulated device (the simulation kills it at a random moment) on a
//     file system with the given rename support ("full", "no-flags", "no-links");
//   sim-runner sweep FIRST COUNT [--kill] [--theme NAME] [--known] [--startup-themes]
//                    [--without-newer-steps]
//     runs COUNT seeds from FIRST (with --theme, COUNT seeds of that theme only) and prints
//     each failing seed with its steps, the seeds run per second, then per theme the seeds
//     and failures and how many seeds reached each guard of the engine and each kind of step
//     the simulation counts. Seeds of known faults are skipped and listed; --known runs them
//     too, and says which of them pass now.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/sync_sim/sim_device.h"
#include "support/sync_sim/sim_known_faults.h"
#include "support/sync_sim/sim_scenario.h"
#include "sync/worker/worker_pass.h"
#include "util/log.h"

namespace sim = qmrx::testing::sim;

namespace {

int run_pass(int argc, char** argv) {
  if (argc > 5) {
    const auto support = sim::rename_support_named(argv[5]);
    if (!support) return 2;
    qmrx::fs::set_rename_support(*support);
  }
  sim::DeviceSetup setup;
  setup.notes_dir = argv[0];
  setup.data_dir = argv[1];
  setup.device_name = argv[2];
  setup.base_url = argv[3];
  setup.refresh_token = argv[4];
  auto worker = sim::make_sim_worker(setup);
  qmrx::sync::sync_pass(*worker);
  return 0;
}

// Per theme: seeds run, seeds failed, and for each guard or step the seeds that reached it
// and how often.
struct ThemeCounts {
  int seeds = 0;
  int failures = 0;
  std::map<std::string, std::pair<int, int>> reached;
};

struct SweepOptions {
  bool kill = false;
  std::string theme;  // empty: every theme
  bool known = false;
  // Without the themes added last, so that seeds found before them keep their steps.
  bool startup_themes = false;
  // Without the kinds of step added since the first seeds were kept, likewise.
  bool without_newer_steps = false;
};

int run_sweep(std::uint64_t first, std::uint64_t count, const SweepOptions& sweep) {
  std::uint64_t failed = 0, killed = 0, finished = 0, run = 0, first_failure = 0;
  std::map<std::string, ThemeCounts> themes;
  std::vector<std::string> known_lines;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t seed = first; run < count; ++seed) {
    sim::ScenarioOptions options;
    options.seed = seed;
    if (sweep.startup_themes) options.themes = sim::ScenarioOptions::Themes::StartUp;
    if (sweep.without_newer_steps) options.newer_steps = false;
    if (!sweep.theme.empty() && sim::scenario_theme(options) != sweep.theme) continue;
    const auto* known = sim::known_fault(seed, sweep.kill);
    if (known && !sweep.known) {
      known_lines.push_back(fmt::format("  seed {} skipped, a known fault: {}", seed, known->fault));
      ++run;
      continue;
    }
    if (sweep.kill) options.pass_runner = std::filesystem::canonical("/proc/self/exe");
    const auto result = sim::run_scenario(options);
    ++run;
    killed += static_cast<std::uint64_t>(result.killed_passes);
    finished += static_cast<std::uint64_t>(result.finished_child_passes);
    auto& theme = themes[result.theme];
    ++theme.seeds;
    for (const auto& [what, times] : result.reached) {
      ++theme.reached[what].first;
      theme.reached[what].second += times;
    }
    if (known) {
      known_lines.push_back(fmt::format("  seed {} {}, a known fault: {}", seed,
                                        result.passed ? "passes now (off the list with it)" : "still fails",
                                        known->fault));
    }
    if (!result.passed) {
      ++theme.failures;
      if (++failed == 1) first_failure = run;
      fmt::print("{}{}\n", known ? "known fault: " : "", sim::describe_failure(seed, result));
      std::fflush(stdout);  // a sweep killed early still shows what it found
    }
    if (run % 100 == 0) fmt::print(stderr, "{} seeds, {} failed\n", run, failed);
  }
  fmt::print("{} seeds from {}{}: {} failed", count, first, sweep.theme.empty() ? "" : " of " + sweep.theme, failed);
  if (failed > 0) fmt::print(" (the first after {} seeds)", first_failure);
  if (sweep.kill) fmt::print("; {} passes killed half-way, {} ended before the kill", killed, finished);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  fmt::print("; {:.0f} s, {:.2f} seeds/s\n", took.count(), static_cast<double>(count) / took.count());
  for (const auto& [name, theme] : themes) {
    fmt::print("  {}: {} seeds, {} failed\n", name, theme.seeds, theme.failures);
    for (const auto& [what, counts] : theme.reached) {
      fmt::print("    {}: in {} seeds ({:.0f} %), {} times\n", what, counts.first,
                 100.0 * counts.first / theme.seeds, counts.second);
    }
  }
  for (const auto& line : known_lines) fmt::print("{}\n", line);
  return failed == 0 ? 0 : 1;
}

void print_usage() {
  fmt::print(stderr,
             "usage: sim-runner pass NOTES DATA DEVICE BASE_URL REFRESH_TOKEN [RENAMES]\n"
             "       sim-runner sweep FIRST COUNT [--kill] [--theme NAME] [--known] [--startup-themes]\n"
             "                        [--without-newer-steps]\n"
             "themes: {}\n",
             fmt::join(sim::theme_names(), ", "));
}

}  // namespace

int main(int argc, char** argv) {
  // The engine's lines of thousands of scenarios would bury the failures; QMRX_LOG asks for them.
  setenv("QMRX_LOG", "off", 0);
  qmrx::log::init_from_env();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pass" && (argc == 7 || argc == 8)) return run_pass(argc - 2, argv + 2);
  if (mode == "sweep" && argc >= 4) {
    SweepOptions sweep;
    bool understood = true;
    for (int i = 4; i < argc; ++i) {
      const std::string flag = argv[i];
      if (flag == "--kill") {
        sweep.kill = true;
      } else if (flag == "--known") {
        sweep.known = true;
      } else if (flag == "--startup-themes") {
        sweep.startup_themes = true;
      } else if (flag == "--without-newer-steps") {
        sweep.without_newer_steps = true;
      } else if (flag == "--theme" && i + 1 < argc) {
        sweep.theme = argv[++i];
      } else {
        understood = false;
      }
    }
    const auto names = sim::theme_names();
    if (!sweep.theme.empty() && std::ranges::find(names, sweep.theme) == names.end()) understood = false;
    if (understood) {
      return run_sweep(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10), sweep);
    }
  }
  print_usage();
  return 2;
}
