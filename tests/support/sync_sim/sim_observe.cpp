#include "support/sync_sim/sim_run.h"

#include <algorithm>

#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::testing::sim {

Scenario::OwnStep::OwnStep(Scenario& scenario) : scenario_(scenario) {
  if (scenario_.own_step_depth_++ > 0) return;
  scenario_.ledger_.engine_looked(scenario_.place_contents());
  // What the engine made so far is what the step acts on: a conflict copy made earlier
  // in a running pass is a copy already.
  scenario_.observe();
}

Scenario::OwnStep::~OwnStep() {
  if (--scenario_.own_step_depth_ > 0) return;
  scenario_.ledger_.simulation_looked(scenario_.place_contents());
  // A version the third party wrote may be gone from Drive before the next look.
  scenario_.label_drive_versions();
}

// Each device's notes folder, then Drive.
std::vector<RemovalLedger::Contents> Scenario::place_contents() {
  std::vector<RemovalLedger::Contents> places;
  for (auto& device : devices_) places.push_back(file_contents(device->setup().notes_dir));
  places.push_back(drive_live_and_trashed(fake_).first);
  return places;
}

// Each place's trash: a device's Trash folder and its system trash stand-in, Drive's trash.
std::vector<RemovalLedger::Contents> Scenario::trash_contents() {
  std::vector<RemovalLedger::Contents> trashes;
  for (auto& device : devices_) {
    auto contents = file_contents(device->setup().trash_dir());
    contents.merge(file_contents(device->setup().recycle_dir()));
    trashes.push_back(std::move(contents));
  }
  trashes.push_back(drive_live_and_trashed(fake_).second);
  return trashes;
}

std::vector<std::string> Scenario::place_names() const {
  std::vector<std::string> names;
  for (const auto& device : devices_) names.push_back(device->setup().device_name + "'s notes folder");
  names.push_back("Drive");
  return names;
}

// After each pass: what left a place during it, and is in no place now, went with the
// engine. (A pass run inside one of the simulation's own steps waits for its end.)
void Scenario::engine_looked() {
  if (own_step_depth_ == 0) ledger_.engine_looked(place_contents());
}

// Which device Drive names for each content it holds now.
void Scenario::label_drive_versions() {
  for (const auto& file : fake_.files()) {
    if (file.is_folder()) continue;
    const auto device = file.app_properties.find(std::string(sync::google_drive::kDeviceProperty));
    oracle_.labelled(file.content, device == file.app_properties.end() ? "cloud" : device->second);
  }
}

// Which device wrote each file Drive holds at a conflict copy's name.
void Scenario::tag_drive_copies(const std::string& root) {
  for (const auto& item : drive_items(fake_, root)) {
    if (item.folder || !is_conflict_copy_name(item.path)) continue;
    const auto file = fake_.file(item.id);
    if (!file) continue;
    const auto device = file->app_properties.find(std::string(sync::google_drive::kDeviceProperty));
    oracle_.copy_on_drive(item.path, item.content, device == file->app_properties.end() ? "cloud" : device->second);
  }
}

std::vector<std::string> Scenario::device_names() const {
  std::vector<std::string> names;
  for (const auto& device : devices_) names.push_back(device->setup().device_name);
  return names;
}

// Notes which device Drive names for each content, and the conflict copies the engine
// made, from what every tree holds now.
void Scenario::observe() {
  label_drive_versions();
  std::vector<Tree> trees;
  for (auto& device : devices_) trees.push_back(local_tree(device->setup().notes_dir));
  if (const auto root = drive_root()) {
    tag_drive_copies(*root);
    trees.push_back(drive_tree(fake_, *root));
  }
  std::vector<const Tree*> views;
  for (const auto& tree : trees) views.push_back(&tree);
  // Bytes nobody wrote are a fault wherever they land, even when replaced before the end.
  for (const auto& tree : trees) {
    for (auto& fault : oracle_.unwritten(tree)) {
      if (std::ranges::find(step_faults_, fault) == step_faults_.end()) step_faults_.push_back(std::move(fault));
    }
  }
  oracle_.observe(views, drive_before_, device_names());
  drive_before_.clear();
  if (drive_root()) {
    for (const auto& [path, content] : trees.back()) {
      if (content) drive_before_.insert(*content);
    }
  }
}

}  // namespace qmrx::testing::sim
