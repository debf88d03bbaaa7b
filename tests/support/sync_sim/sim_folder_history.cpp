#include "support/sync_sim/sim_run.h"

#include <algorithm>

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

// A folder made where one was deleted on the same side before a sync may be taken for it.
// A folder another device made where a device deleted a Drive folder that its passes have
// not yet trashed there (the deletion waits for permission, say) may be linked to that
// Drive folder by its maker's pass, and go with it when the deletion arrives. So may one
// made where Drive holds a folder that another side has moved away or deleted since: it
// may then go where that move takes it, or go.
// So may one made where the side's database still tracks a folder: a pass killed after it
// carried out Drive's deletion of that folder, before recording it.
void Scenario::folder_made(std::size_t side, const std::string& path) {
  folders_deleted_at_.resize(devices_.size() + 1);
  const bool still_tracked = side < devices_.size() && linked(*devices_[side], path) &&
                             names_alike(devices_[side]->setup().notes_dir / fs::path(path).parent_path(),
                                         fs::path(path).filename().string()) == 1;
  const bool required =
      !folders_deleted_at_[side].contains(lower(path)) && !awaits_deletion_elsewhere(side, path) && !still_tracked;
  oracle_.folder_made(path, required, static_cast<int>(side));
  may_follow_folder_left(side, path);
  link_to_folder_arrived(side, path);
}

// Whether `path` lies in a Drive folder another side deleted, whose deletion is still on
// its way.
bool Scenario::awaits_deletion_elsewhere(std::size_t side, const std::string& path) const {
  return std::ranges::any_of(deletions_on_their_way_, [&](const auto& deletion) {
    return deletion.first != side && side != drive_side() && within(lower(path), deletion.second);
  });
}

// Whether the root folder the devices sync with holds a folder at `path` (in any letter case).
bool Scenario::drive_holds_folder(const std::string& path) {
  const auto root = drive_root();
  if (!root) return false;
  return std::ranges::any_of(drive_items(fake_, *root),
                             [&](const DriveItem& item) { return item.folder && lower(item.path) == lower(path); });
}

// The folder last made or moved to `path` on `side`, where Drive holds a folder that another
// side has moved away or deleted since, may be linked to that folder: it may go where that
// move takes it, with what it holds, or go.
void Scenario::may_follow_folder_left(std::size_t side, const std::string& path) {
  const auto left_elsewhere = [&](const FolderLeft& change) {
    return change.side != side && lower(change.from) == lower(path);
  };
  if (std::ranges::none_of(folders_left_, left_elsewhere)) return;
  if (!drive_holds_folder(path)) return;
  for (const auto& change : folders_left_) {
    if (!left_elsewhere(change)) continue;
    if (change.to) {
      oracle_.folder_may_follow(path, *change.to);
    } else {
      oracle_.folder_left_open(path);
    }
  }
}

// The folder made on device `side` at `path`, where Drive holds a folder that another side
// moved or renamed onto that name after the device's last pass, is linked to that folder by
// the device's next pass: it goes with it when it is deleted under an earlier name.
void Scenario::link_to_folder_arrived(std::size_t side, const std::string& path) {
  if (side >= devices_.size()) return;
  const int last_pass = side < pass_ends_.size() && !pass_ends_[side].empty() ? pass_ends_[side].back() : 0;
  const auto arrived_unseen = [&](const FolderLeft& change) {
    return change.side != side && change.to && lower(*change.to) == lower(path) && change.at > last_pass;
  };
  if (std::ranges::none_of(folders_left_, arrived_unseen)) return;
  if (!drive_holds_folder(path)) return;
  for (const auto& change : folders_left_) {
    if (arrived_unseen(change)) oracle_.folder_linked(path, change.from);
  }
}

// Whether the folder `made_by` made at `made_at` is on Drive: made there, or taken there by
// a pass of its maker that ended since. On Drive it is the one folder of its place that
// every side links to.
bool Scenario::folder_on_drive(int made_by, int made_at) const {
  const auto maker = static_cast<std::size_t>(made_by);
  if (maker == drive_side()) return true;
  return maker < pass_ends_.size() &&
         std::ranges::any_of(pass_ends_[maker], [&](int end) { return end > made_at; });
}

// What a deletion on `side` does to a folder `made_by` made at `made_at`: it reaches the
// side's own folders and those on Drive; a device's deletion reaches Drive with its next
// pass only.
ContentOracle::FolderReach Scenario::folder_reach(std::size_t side, int made_by, int made_at) const {
  using Reach = ContentOracle::FolderReach;
  if (folder_on_drive(made_by, made_at)) return side == drive_side() ? Reach::Deleted : Reach::DeletedLater;
  if (side == drive_side() && maker_passing(made_by, made_at)) return Reach::Maybe;
  return side == static_cast<std::size_t>(made_by) ? Reach::Deleted : Reach::Unknown;
}

// Whether a pass of `made_by` that started after `made_at` is running now (a change on Drive
// made while it runs): it may have taken the folder there already.
bool Scenario::maker_passing(int made_by, int made_at) const {
  return std::ranges::any_of(passing_, [&](const auto& running) {
    return running.first == static_cast<std::size_t>(made_by) && running.second > made_at;
  });
}

}  // namespace qmrx::testing::sim
