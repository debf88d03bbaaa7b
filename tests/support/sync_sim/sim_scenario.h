#pragma once
// The randomised sync simulation: two devices (three in some seeds) and a third party change
// notes at random while the devices sync through one fake Google server that fails at
// random; passes may be killed half-way, overlap, or meet changes made while they run. At
// the end everything syncs until nothing is left to do, and the outcome is checked without
// the engine's own code: all trees equal, every version that must stay live is live, no
// replaced or deleted version is back, no Drive item twice, every device on the first of
// the root folders (a second one may appear while a device makes its own), no temporary
// file, nothing written outside the devices' folders.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/fs.h"

namespace qmrx::testing::sim {

struct ScenarioOptions {
  std::uint64_t seed = 0;
  int steps = 40;
  bool faults = true;
  // The program that runs one pass of a device in a child process, which is then killed at
  // a random moment; empty: no killed passes.
  std::filesystem::path pass_runner;
  // The themes a seed may take: a seed found before later ones were added keeps the steps it
  // was found with.
  enum class Themes {
    First,    // those the simulation had before the start-up ones
    StartUp,  // and the start-up ones, up to the refused renames; no restart over a copied notes folder
    All,
  };
  Themes themes = Themes::All;
  // The kinds of step added after the kept seeds were found (the guard probed on the side that
  // receives a deletion, notes named with numbers, downloads altered on the way, kills at a
  // database statement, twins renamed onto a note's name, and the crossings of an edit with a
  // yielded name and of a trash with a move): each draws from a stream of its own, and a seed
  // kept before them runs without them.
  bool newer_steps = true;
};

struct ScenarioResult {
  bool passed = false;
  // What went wrong, with the seed; empty when passed.
  std::string failure;
  // Every step taken, for reproducing a failure.
  std::vector<std::string> steps;
  // Passes run in a child process: killed half-way, and those that ended first.
  int killed_passes = 0;
  int finished_child_passes = 0;
  // The kind of trouble this seed leans on ("plain", "mid-pass local change", ...).
  std::string theme;
  // How often the seed reached each guard of the engine and each kind of step the sweep
  // counts ("pull guard crossed", "large deletion asked", ...).
  std::map<std::string, int> reached;
  // Faults of kinds the engine is still known to give (see the oracle), not failing the seed.
  std::vector<std::string> known_faults;
};

ScenarioResult run_scenario(const ScenarioOptions& options);

// The theme a seed leans on, without running it.
std::string scenario_theme(const ScenarioOptions& options);
// Every theme's name.
std::vector<std::string> theme_names();

// The file system's rename support by the name a scenario hands its killed passes ("full",
// "no-flags", "no-links"); none for another name.
std::optional<::qmrx::fs::RenameSupport> rename_support_named(std::string_view name);

// "seed 17 (plain): <failure>\n  step 1: ...\n  step 2: ..."
std::string describe_failure(std::uint64_t seed, const ScenarioResult& result);

}  // namespace qmrx::testing::sim
