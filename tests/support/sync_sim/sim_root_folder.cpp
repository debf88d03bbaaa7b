#include "support/sync_sim/sim_run.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "sync/db/records.h"
#include "util/time.h"

namespace qmrx::testing::sim {

// The root folder `device` syncs with, as its database records it.
std::optional<std::string> Scenario::stored_root(SimDevice& device) {
  if (!device.is_open()) return std::nullopt;
  auto db = device.worker().database();
  if (!db) return std::nullopt;
  if (auto id = db->meta_get(sync::meta_key::root_folder_id); id && *id && !(*id)->empty()) return **id;
  return std::nullopt;
}

// The folder the devices sync with, as the first device that found or made it records it;
// not the one the user trashed, which the devices leave (and which a third party no longer
// works in), unless it came back and no device syncs with another.
std::optional<std::string> Scenario::drive_root() {
  std::optional<std::string> left;
  for (auto& device : devices_) {
    const auto id = stored_root(*device);
    if (id && id != trashed_root_) return id;
    if (id && restored_root_) left = id;
  }
  return left;
}

// A device that leaves the root folder the user trashed merges its notes into the new one
// as on a first sync, so a note deleted or edited there since comes back from it (an
// edited one as a conflict pair). `before`: its notes folder when its pass began.
void Scenario::left_trashed_root(SimDevice& device, const std::optional<std::string>& root_before, const Tree& before) {
  if (!trashed_root_ || root_before != trashed_root_ || stored_root(device) == trashed_root_) return;
  for (const auto& [path, content] : before) {
    if (content) oracle_.left_open(*content);
  }
  carrying_.insert(device_index(device));
  reach("device merged into the new root folder");
}

// Whether `device` may hold folders it has not sent to the root folder made in place of the
// one the user trashed: it still syncs with that one, or left it by a pass that did not end
// well and has had no such pass since.
bool Scenario::carries_into_new_root(SimDevice& device) {
  if (!trashed_root_) return false;
  return carrying_.contains(device_index(device)) || stored_root(device) == trashed_root_;
}

// The pass of `device` that merges its folders into the new root folder links each one to
// the Drive folder of its place there, as on a first sync. When another side moved or renamed
// that one onto the place since the trash, the device's folder is known by that one's earlier
// names from then on, and goes with it when it is deleted under one of them.
void Scenario::link_carried_folders(SimDevice& device) {
  const auto side = device_index(device);
  const auto root = drive_root();
  if (!root || root == trashed_root_) return;
  const auto here = local_tree(device.setup().notes_dir);
  const auto held_here = [&](const std::string& path) {
    return std::ranges::any_of(here, [&](const auto& item) { return !item.second && lower(item.first) == lower(path); });
  };
  const auto arrived = [&](const FolderLeft& change, const std::string& path) {
    return change.side != side && change.to && lower(*change.to) == lower(path) && change.at > trashed_at_ &&
           folder_on_drive(static_cast<int>(change.side), change.at);
  };
  for (const auto& item : drive_items(fake_, *root)) {
    if (!item.folder || !held_here(item.path)) continue;
    for (const auto& change : folders_left_) {
      if (arrived(change, item.path)) oracle_.carried_folder_linked(item.path, change.from);
    }
  }
}

// A second root folder made between a device's search for the root folder and its create.
bool Scenario::second_root_step() {
  if (drive_root()) return false;
  auto& device = any_device();
  auto& other = *devices_[(device_index(device) + 1) % devices_.size()];
  FailureScript script;
  // Between the search for the root and the create: another device's first pass, or a
  // create that Drive carried out after the pass that sent it was killed.
  if (chance(0.5)) {
    script.meanwhile = [this, &other] {
      log(fmt::format("  while the root folder is being made: {}: pass", other.setup().device_name));
      pass(other, false, true);
    };
  } else {
    // Made by the program elsewhere (marked), sometimes stamped before this one.
    const bool older = chance(0.5);
    script.meanwhile = [this, older] {
      log(fmt::format("  while the root folder is being made: another one appears{}",
                      older ? ", stamped earlier" : ""));
      const auto id = fake_.add_folder(std::string(kRootFolderName), std::nullopt, {{"qmrxRoot", "1"}});
      if (older) {
        // Received a moment before this pass's own create, as a killed pass's can be.
        const auto made = parse_rfc3339(fake_.file(id)->created_time);
        std::string earlier = rfc3339_utc(*made - std::chrono::seconds(5));
        earlier.insert(earlier.size() - 1, ".000");
        fake_.set_created_time(id, earlier);
      }
    };
  }
  fake_.fail("POST", "/drive/v3/files", script, 1);
  log(fmt::format("{}: pass", device.setup().device_name));
  pass(device, false);
  return true;
}

// The user trashes the root folder every device syncs with; a device makes a new one in
// its place; later the old one is taken out of Drive's trash. Every device must end on the
// new one.
bool Scenario::restored_root_step() {
  const auto root = drive_root();
  if (!root) return false;
  if (!trashed_root_) {
    // Once every device syncs with it: the new one is then made in its place.
    for (auto& device : devices_) {
      auto db = device->worker().database();
      if (!db) return false;
      const auto id = db->meta_get(sync::meta_key::root_folder_id);
      if (!id || !*id || **id != *root) return false;
    }
  }
  OwnStep own(*this);
  if (!trashed_root_) {
    // Whatever only Drive held goes to the trash with it: the devices go on in a new
    // folder with what they hold.
    std::set<std::string> held_here;
    std::set<std::string> folders_here;
    for (auto& device : devices_) {
      for (const auto& [path, content] : local_tree(device->setup().notes_dir)) {
        if (content) {
          held_here.insert(*content);
        } else {
          folders_here.insert(place_key(path));
        }
      }
    }
    for (const auto& item : drive_items(fake_, *root)) {
      if (item.folder && !folders_here.contains(place_key(item.path))) {
        oracle_.folder_left_in_trash(item.path, folders_here);
      }
      if (!item.folder && !held_here.contains(item.content)) oracle_.left_open(item.content);
    }
    fake_.trash(*root);
    trashed_root_ = *root;
    trashed_at_ = oracle_.tick();
    log("Drive: the root folder trashed");
    reach("root folder trashed");
    return true;
  }
  if (restored_root_) return false;
  const auto files = fake_.files();
  const bool newer = std::ranges::any_of(files, [&](const FakeFile& file) {
    return !file.trashed && file.is_folder() && file.name == kRootFolderName && file.id != *trashed_root_ &&
           (file.parents.empty() || file.parents.front() == fake_.root_id());
  });
  if (!newer) return false;
  fake_.untrash(*trashed_root_);
  restored_root_ = true;
  log("Drive: the old root folder taken out of the trash");
  reach("old root folder restored");
  return true;
}

}  // namespace qmrx::testing::sim
