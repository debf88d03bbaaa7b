#include "support/sync_sim/sim_run.h"

#include <fmt/format.h>

namespace qmrx::testing::sim {

// The seed's own trouble; false when it has no step of its own now.
bool Scenario::theme_step() {
  switch (theme_) {
    case Theme::MidPassLocal:
      return mid_pass_local_step();
    case Theme::MidPassDrive:
      return mid_pass_drive_step();
    case Theme::OverlappingPasses:
      return overlapping_passes_step();
    case Theme::LargeTree:
      large_tree_step();
      return true;
    case Theme::DriveTwins:
    case Theme::DriveOddities:
      return drive_trouble_step();
    case Theme::RevokedToken:
      return revoked_token_step();
    case Theme::OfflineDevice:
      return offline_step();
    case Theme::SecondRoot:
      return second_root_step();
    case Theme::RestartWithoutNotes:
      return restart_without_notes();
    case Theme::RestoredRoot:
      return restored_root_step();
    case Theme::MadeAgainUnseen:
      return made_again_unseen();
    case Theme::NoReplaceRefused:
      return download_raced();
    case Theme::NameAddedDuringWrite:
      return names_added_during_writes();
    case Theme::KilledAtUpload:
      return killed_at_upload();
    default:
      return false;
  }
}

// A pass during which the user changes notes between the applier's items.
bool Scenario::mid_pass_local_step() {
  auto& device = any_device();
  mid_pass_changes_ = 1 + static_cast<int>(pick(2));
  // Mostly after an edit on Drive, so that the pass has a note to pull.
  if (const auto root = drive_root(); root && chance(0.6)) {
    OwnStep own(*this);
    const auto files = drive_view(fake_, *root).files;
    if (!files.empty()) {
      const auto& file = pick_of(files);
      edit_on_drive(file.id, file.path, file.content);
    }
  }
  race_armed_ = true;
  log(fmt::format("{}: pass, changed while it runs", device.setup().device_name));
  pass(device, false);
  mid_pass_changes_ = 0;
  race_armed_ = false;
  return true;
}

// A pass during which Drive changes between its requests.
bool Scenario::mid_pass_drive_step() {
  const auto root = drive_root();
  if (!root) return false;
  auto& device = any_device();
  FailureScript script;
  script.after = static_cast<int>(pick(8));
  const bool at_write = chance(0.6);
  script.meanwhile = [this, root = *root, at_write] {
    log("  while a request is on its way:");
    drive_step(root, at_write);
  };
  const Target target = at_write ? kWrites[pick(std::size(kWrites))] : Target{"GET", "/drive/v3/"};
  fake_.fail(target.method, target.prefix, script, 1 + static_cast<int>(pick(2)));
  if (options_.faults && chance(0.35)) inject_faults();
  // Mostly after an edit here, so that the pass has a note to push.
  if (chance(0.6)) {
    OwnStep own(*this);
    const Tree tree = local_tree(device.setup().notes_dir);
    std::vector<std::string> files;
    for (const auto& [path, content] : tree) {
      if (content) files.push_back(path);
    }
    if (!files.empty()) edit_note(device, tree, pick_of(files), chance(0.6), false);
  }
  race_armed_ = true;
  log(fmt::format("{}: pass, Drive changed while it runs", device.setup().device_name));
  pass(device, false);
  race_armed_ = false;
  return true;
}

// Another device's pass runs while a request of this one is on its way.
bool Scenario::overlapping_passes_step() {
  auto& device = any_device();
  auto& other = *devices_[(device_index(device) + 1 + pick(devices_.size() - 1)) % devices_.size()];
  FailureScript script;
  script.after = static_cast<int>(pick(10));
  script.meanwhile = [this, &other] {
    log(fmt::format("  while a request is on its way: {}: pass", other.setup().device_name));
    pass(other, false, true);
  };
  const Target target = chance(0.6) ? kWrites[pick(std::size(kWrites))] : Target{"", "/"};
  fake_.fail(target.method, target.prefix, script, 1);
  if (options_.faults && chance(0.35)) inject_faults();
  log(fmt::format("{}: pass, overlapped", device.setup().device_name));
  pass(device, false);
  return true;
}

// Twins or oddities on Drive.
bool Scenario::drive_trouble_step() {
  const auto root = drive_root();
  if (!root) return false;
  theme_ == Theme::DriveTwins ? drive_twin_step(*root) : drive_oddity_step(*root);
  return true;
}

bool Scenario::revoked_token_step() {
  auto& device = any_device();
  fake_.revoke_refresh_token(device.setup().refresh_token);
  log(fmt::format("{}: refresh token revoked", device.setup().device_name));
  return true;
}

// One device cannot reach Drive for many steps.
bool Scenario::offline_step() {
  if (offline_left_ > 0) return false;
  offline_device_ = &any_device();
  offline_left_ = 8 + static_cast<int>(pick(20));
  log(fmt::format("{}: offline for {} steps", offline_device_->setup().device_name, offline_left_));
  return true;
}

}  // namespace qmrx::testing::sim
