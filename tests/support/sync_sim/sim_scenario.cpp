/*
 * Builds one simulated world from a seed, runs random steps in it, then settles and checks it. The
 * constructor picks a theme and sets up the devices against one fake Drive; run() then takes the
 * steps, and the destructor removes the world's folder. Choices here come from rng_, so adding,
 * dropping or reordering a draw changes what later steps of a seed do. Steps add to a shared log,
 * which describe_failure prints under the failure.
 */
#include "support/sync_sim/sim_run.h"

#include <stdlib.h>

#include <stdexcept>

#include <fmt/format.h>

#include "notes/manager.h"
#include "util/rename_race.h"

namespace qmrx::testing::sim {
namespace fs = std::filesystem;
namespace {

// What `sim-runner pass` takes for the file system's rename support, and back.
constexpr std::pair<::qmrx::fs::RenameSupport, std::string_view> kRenameSupportNames[] = {
    {::qmrx::fs::RenameSupport::Full, "full"},
    {::qmrx::fs::RenameSupport::NoFlags, "no-flags"},
    {::qmrx::fs::RenameSupport::NoFlagsNoLinks, "no-links"}};

}  // namespace

// Falls back to "full" for a value that is not in the table, while rename_support_named gives
// nullopt for an unknown name.
std::string_view rename_support_name(::qmrx::fs::RenameSupport support) {
  for (const auto& [value, name] : kRenameSupportNames) {
    if (value == support) return name;
  }
  return "full";
}

Scenario::Scenario(const ScenarioOptions& options)
    : options_(options),
      rng_(options.seed),
      later_variants_(options.seed ^ 0xc2b2ae3d27d4eb4fULL),
      receiving_guard_probes_(options.seed, 0x165667b19e3779f9ULL, options.newer_steps),
      numbered_names_(options.seed, 0x27d4eb2f165667c5ULL, options.newer_steps),
      altered_downloads_(options.seed, 0x94d049bb133111ebULL, options.newer_steps),
      statement_kills_(options.seed, 0xbf58476d1ce4e5b9ULL, options.newer_steps),
      yield_crossings_(options.seed, 0xd6e8feb86659fd93ULL, options.newer_steps),
      trash_crossings_(options.seed, 0xa0761d6478bd642fULL, options.newer_steps) {
  theme_ = choose_theme(options, rng_);
  oracle_.may_appear(std::string(notes::kTodoContent));
  oracle_.may_appear("");
  std::string pattern = (fs::temp_directory_path() / "qmrx-sim-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself, so base_ must be taken from it after the call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make the simulation folder");
  base_ = pattern;
  fs::create_directories(base_ / "outside");
  write_file(base_ / "outside" / "keep.txt", "nothing may touch this\n");
  fake_.set_account("sim@example.com", "Simulated User");
  // The 0.4 draw happens for SameNotes alone; evaluating it first would shift the draws of the
  // other themes' seeds.
  const bool three = theme_ == Theme::ThirdDevice || (theme_ == Theme::SameNotes && chance(0.4));
  const std::vector<std::string> names =
      three ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{"A", "B"};
  // This setting belongs to the process, not to the scenario, so the destructor puts it back to
  // Full for the next one.
  if (theme_ == Theme::NoReplaceRefused) {
    // Hard links mostly; without them a name is checked free right before a plain rename.
    rename_support_ = chance(0.7) ? ::qmrx::fs::RenameSupport::NoFlags : ::qmrx::fs::RenameSupport::NoFlagsNoLinks;
    ::qmrx::fs::set_rename_support(rename_support_);
  }
  for (const auto& name : names) {
    DeviceSetup setup;
    setup.notes_dir = base_ / name / "notes";
    setup.data_dir = base_ / name / "data";
    setup.device_name = "Device " + name;
    setup.base_url = fake_.base_url();
    setup.refresh_token = fake_.issue_refresh_token();
    devices_.emplace_back(std::make_unique<SimDevice>(std::move(setup)));
    folder_names_.push_back(name);
  }
}

Scenario::~Scenario() {
  ::qmrx::fs::set_rename_support(::qmrx::fs::RenameSupport::Full);
  ::qmrx::fs::set_rename_race({});
  // Members outlive the destructor's body, so the devices are cleared by hand to be gone before
  // their folders are removed.
  devices_.clear();
  std::error_code ec;
  fs::remove_all(base_, ec);
}

ScenarioResult Scenario::run() {
  ScenarioResult result;
  result.theme = kThemeNames[static_cast<std::size_t>(theme_)];
  // An exception counts as a failure, and the steps logged up to it still reach the result.
  try {
    if (theme_ == Theme::SameNotes) same_notes_first_syncs();
    for (int step = 0; step < options_.steps; ++step) random_step();
    settle();
    result.failure = check();
  } catch (const std::exception& e) {
    result.failure = std::string("exception: ") + e.what();
  }
  result.passed = result.failure.empty();
  // Moving the records out leaves this scenario without them, so each run needs a new Scenario.
  result.steps = std::move(steps_);
  result.killed_passes = killed_passes_;
  result.finished_child_passes = finished_child_passes_;
  result.reached = std::move(reached_);
  result.known_faults = std::move(known_faults_);
  return result;
}

void Scenario::random_step() {
  // Counts down before the step: with 3 left, two more steps run offline and the third starts
  // online.
  if (offline_left_ > 0 && --offline_left_ == 0) log(fmt::format("{}: online", offline_device_->setup().device_name));
  // Out of 100: 12 for the theme, 33 local, 15 Drive, 40 a pass. A theme step that returns false
  // falls through to a local step.
  const auto roll = pick(100);
  if (roll < 12 && theme_step()) return;
  if (roll < 45) return local_step(any_device());
  if (roll < 60) return drive_step();
  auto& device = any_device();
  // The draw comes last, so a seed takes different steps with and without a pass runner.
  if (!options_.pass_runner.empty() && !offline(device) && chance(0.15)) {
    killed_pass(device);
    return;
  }
  if (options_.faults && chance(0.35)) inject_faults();
  log(fmt::format("{}: pass{}", device.setup().device_name, offline(device) ? " (offline)" : ""));
  pass(device, false);
}

std::string Scenario::new_content() {
  // The counter makes each text unique within a run, as in "s7 n1 plain", so a version can be told
  // by its content alone.
  std::string content = fmt::format("s{} n{} {}", options_.seed, ++content_counter_, pick_of(kWords));
  if (chance(0.8)) content += "\n";
  oracle_.written(content);
  return content;
}

// A content over the size limit: it stays where it was written.
std::string Scenario::new_over_size_content() {
  std::string content = fmt::format("{}s{} n{} ", kOverSizeMark, options_.seed, ++content_counter_);
  // pick(1000) gives 0 to 999, so the text ends 1 to 1000 bytes over the limit.
  content.resize(kSimMaxFileBytes + 1 + pick(1000), 'x');
  oracle_.written(content);
  return content;
}

std::size_t Scenario::device_index(const SimDevice& device) const {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i].get() == &device) return i;
  }
  return 0;
}

ScenarioResult run_scenario(const ScenarioOptions& options) { return Scenario(options).run(); }

std::optional<::qmrx::fs::RenameSupport> rename_support_named(std::string_view name) {
  for (const auto& [value, known] : kRenameSupportNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

std::string describe_failure(std::uint64_t seed, const ScenarioResult& result) {
  std::string text = fmt::format("seed {} ({}): {}", seed, result.theme, result.failure);
  for (std::size_t i = 0; i < result.steps.size(); ++i) text += fmt::format("\n  step {}: {}", i + 1, result.steps[i]);
  return text;
}

}  // namespace qmrx::testing::sim
