// Seeded two-device scenarios against the real engine: random edits on both devices and on
// Drive, random request failures and killed passes, then a full settle and checks that do not
// use the engine's code. QMRX_SIM_SEEDS raises the number of seeds of each shard.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/sync_sim/sim_known_faults.h"
#include "support/sync_sim/sim_scenario.h"

namespace qmrx::testing::sim {
namespace {

constexpr int kShards = 8;

int seeds_per_shard(int fallback) {
  const char* value = std::getenv("QMRX_SIM_SEEDS");
  if (!value) return fallback;
  return std::max(1, std::atoi(value) / kShards);
}

void expect_seeds_pass(std::uint64_t first, int count, const ScenarioOptions& base) {
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    ScenarioOptions options = base;
    options.seed = first + static_cast<std::uint64_t>(i) * kShards;
    // Listed with its seed until the engine is mended; a sweep with --known runs it.
    if (known_fault(options.seed, !options.pass_runner.empty())) continue;
    const auto result = run_scenario(options);
    if (!result.passed && ++failures <= 3) ADD_FAILURE() << describe_failure(options.seed, result);
  }
  EXPECT_EQ(failures, 0) << "of " << count << " seeds";
}

class SyncSimulation : public ::testing::TestWithParam<int> {};

TEST_P(SyncSimulation, RandomScenariosLoseNothing) {
  expect_seeds_pass(static_cast<std::uint64_t>(GetParam()), seeds_per_shard(24), ScenarioOptions{});
}

TEST_P(SyncSimulation, KilledPassesLoseNothing) {
  ScenarioOptions options;
  options.pass_runner = QMRX_SIM_PASS_RUNNER;
  expect_seeds_pass(1'000'000 + static_cast<std::uint64_t>(GetParam()), seeds_per_shard(96) / 4, options);
}

INSTANTIATE_TEST_SUITE_P(Shards, SyncSimulation, ::testing::Range(0, kShards));

}  // namespace
}  // namespace qmrx::testing::sim
