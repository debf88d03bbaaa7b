// The sync simulation's helper program.
//   sim-runner pass NOTES DATA DEVICE BASE_URL REFRESH_TOKEN
//     runs one pass of a simulated device (the simulation kills it at a random moment);
//   sim-runner sweep FIRST COUNT [--kill]
//     runs COUNT seeds from FIRST and prints each failing seed with its steps, the seeds run
//     per second, then per theme the seeds and failures and how many seeds reached each
//     guard of the engine and each kind of step the simulation counts.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "support/sync_sim/sim_device.h"
#include "support/sync_sim/sim_scenario.h"
#include "sync/worker/worker_pass.h"
#include "util/log.h"

namespace sim = qmrx::testing::sim;

namespace {

int run_pass(char** argv) {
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

int run_sweep(std::uint64_t first, std::uint64_t count, bool kill) {
  std::uint64_t failed = 0, killed = 0, finished = 0;
  std::map<std::string, ThemeCounts> themes;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    sim::ScenarioOptions options;
    options.seed = seed;
    if (kill) options.pass_runner = std::filesystem::canonical("/proc/self/exe");
    const auto result = sim::run_scenario(options);
    killed += static_cast<std::uint64_t>(result.killed_passes);
    finished += static_cast<std::uint64_t>(result.finished_child_passes);
    auto& theme = themes[result.theme];
    ++theme.seeds;
    for (const auto& [what, times] : result.reached) {
      ++theme.reached[what].first;
      theme.reached[what].second += times;
    }
    if (!result.passed) {
      ++theme.failures;
      ++failed;
      fmt::print("{}\n", sim::describe_failure(seed, result));
      std::fflush(stdout);  // a sweep killed early still shows what it found
    }
    if ((seed - first + 1) % 100 == 0) fmt::print(stderr, "{} seeds, {} failed\n", seed - first + 1, failed);
  }
  fmt::print("{} seeds from {}: {} failed", count, first, failed);
  if (kill) fmt::print("; {} passes killed half-way, {} ended before the kill", killed, finished);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  fmt::print("; {:.0f} s, {:.2f} seeds/s\n", took.count(), static_cast<double>(count) / took.count());
  for (const auto& [name, theme] : themes) {
    fmt::print("  {}: {} seeds, {} failed\n", name, theme.seeds, theme.failures);
    for (const auto& [what, counts] : theme.reached) {
      fmt::print("    {}: in {} seeds ({:.0f} %), {} times\n", what, counts.first,
                 100.0 * counts.first / theme.seeds, counts.second);
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine's lines of thousands of scenarios would bury the failures; QMRX_LOG asks for them.
  setenv("QMRX_LOG", "off", 0);
  qmrx::log::init_from_env();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pass" && argc == 7) return run_pass(argv + 2);
  if (mode == "sweep" && argc >= 4) {
    bool kill = false, known = true;
    for (int i = 4; i < argc; ++i) {
      const std::string flag = argv[i];
      kill |= flag == "--kill";
      known &= flag == "--kill";
    }
    if (known) return run_sweep(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10), kill);
  }
  fmt::print(stderr, "usage: sim-runner pass NOTES DATA DEVICE BASE_URL REFRESH_TOKEN | sweep FIRST COUNT [--kill]\n");
  return 2;
}
