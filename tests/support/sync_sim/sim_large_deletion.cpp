/*
 * Makes large deletions in a simulated run and checks that a sync pass asks before it carries one
 * out. A step first may try one of two probes; when neither is tried or can run, it builds up a
 * folder of notes or deletes one, on a device or on Drive. Folders built by one step are what
 * later steps can delete. Both probes need a device in step with Drive, delete enough to call for
 * the question, then run passes answered "Not now". A broken expectation goes into step_faults_
 * instead of being thrown, so the step still returns normally.
 */
#include "support/sync_sim/sim_run.h"

#include <algorithm>

#include <fmt/format.h>

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

// Many notes in one folder, or that folder deleted: the deletion asks for permission.
void Scenario::large_tree_step() {
  // A probe that returns false has deleted nothing, so the step can go on to the next choice. This
  // one draws from receiving_guard_probes_, the other from the scenario's own chance().
  if (receiving_guard_probes_.chance(0.3) && receiving_guard_probe()) return;
  if (chance(0.3) && guard_probe()) return;
  OwnStep own(*this);
  if (chance(0.5)) {
    auto& device = any_device();
    const auto& notes = device.setup().notes_dir;
    const Tree tree = local_tree(notes);
    std::map<std::string, int> notes_in;
    for (const auto& [path, content] : tree) {
      if (!content) continue;
      // A note counts for each folder above it: "a/b/n.txt" adds one to "a/b" and one to "a".
      for (auto folder = parent_of(path); !folder.empty(); folder = parent_of(folder)) ++notes_in[folder];
    }
    // A parent counts at least as many notes as its subfolder and sorts before it in the map. As
    // max_element keeps the first of equals, a tie between "a" and "a/b" picks "a", the outer
    // folder.
    const auto most = std::ranges::max_element(notes_in, {}, [](const auto& item) { return item.second; });
    const auto name = device.setup().device_name;
    if (most != notes_in.end() && most->second >= 8) {
      const auto folder = most->first;
      if (chance(0.6)) {
        if (!device.manager().delete_item(folder, chance(0.3))) return;
      } else {
        fs::remove_all(notes / folder);
      }
      // The tree was read before the deletion, so it still lists what the folder held. A refused
      // delete_item returns earlier and is not recorded.
      item_deleted(device_index(device), tree, folder);
      log(fmt::format("{}: delete {} with {} notes", name, folder, most->second));
      return;
    }
    const auto folder = pick_of(kFolderNames);
    if (taken(notes, folder)) return;
    fs::create_directory(notes / folder);
    folder_made(device_index(device), folder);
    // Ten to seventeen notes, enough for a later step to find the folder above the limit of eight.
    const int count = 10 + static_cast<int>(pick(8));
    for (int i = 0; i < count; ++i) {
      const auto path = folder + fmt::format("/bulk {}.txt", i);
      const auto content = new_content();
      write_file(notes / path, content);
      note_made(device_index(device), path, content);
    }
    log(fmt::format("{}: new folder {} with {} notes", name, folder, count));
    return;
  }
  const auto root = drive_root();
  if (!root) return;
  auto [items, files, folders] = drive_view(fake_, *root);
  std::map<std::string, int> notes_in;  // folder path -> notes within
  for (const auto& file : files) {
    for (auto folder = parent_of(file.path); !folder.empty(); folder = parent_of(folder)) ++notes_in[folder];
  }
  for (const auto& folder : folders) {
    // Takes the first folder in the view's order that holds eight notes, not the fullest one as on
    // a device. The empty path is the root, which must stay.
    if (folder.path.empty() || notes_in[folder.path] < 8) continue;
    // Recorded before the trashing, because drive_tree reads Drive as it is now and must still
    // find the folder with its contents.
    item_deleted(drive_side(), drive_tree(fake_, *root), folder.path, false);
    for (const auto& inner : items) {
      if (!within(inner.path, folder.path)) continue;
      fake_.trash(inner.id);
      if (!inner.folder) trashed_on_drive(inner.content);
    }
    log(fmt::format("Drive: trash {} with {} notes", folder.path, notes_in[folder.path]));
    return;
  }
  const auto name = pick_of(kFolderNames);
  if (drive_sibling_taken(fake_, *root, name)) return;
  const auto folder = fake_.add_folder(name, *root);
  folder_made(drive_side(), name);
  const int count = 10 + static_cast<int>(pick(8));
  for (int i = 0; i < count; ++i) {
    const auto content = new_content();
    fake_.add_file(fmt::format("bulk {}.txt", i), folder, content);
    note_made(drive_side(), name + fmt::format("/bulk {}.txt", i), content);
  }
  log(fmt::format("Drive: new folder {} with {} notes", name, count));
}

// The large-deletion guard, checked: a device in step with Drive loses ten notes or more
// that are over half of its notes, or every note, at once. Its next pass must ask before
// anything reaches Drive, and while the question waits ("Not now") Drive stays as it was.
// False when the device was not in step with Drive.
bool Scenario::guard_probe() {
  auto& device = any_device();
  const auto name = device.setup().device_name;
  const auto& notes = device.setup().notes_dir;
  if (!in_step(device)) return false;
  const Tree tree = local_tree(notes);

  std::map<std::string, int> notes_in;  // top-level item -> notes within
  int total = 0;
  for (const auto& [path, content] : tree) {
    if (!content) continue;
    ++total;
    // Without a slash, find gives npos and substr returns the whole path, so a note at the top
    // counts under its own name.
    ++notes_in[path.substr(0, path.find('/'))];
  }
  if (total == 0) return false;
  // Both conditions must hold. Of 20 notes, 10 are exactly half and do not ask, but 11 do; of 12
  // notes, 9 are over half but too few.
  const auto asks = [&](int deleted) { return deleted >= 10 && 2 * deleted > total; };
  std::vector<std::pair<std::string, int>> folders;
  for (const auto& [top, count] : notes_in) {
    if (!tree.at(top)) folders.emplace_back(top, count);
  }
  std::ranges::stable_sort(folders, std::greater<>(), [](const auto& f) { return f.second; });
  std::vector<std::string> doomed;
  int deleted = 0;
  // Fullest folders go first, and no more than needed. With 30 notes and folders of 9, 8 and 5,
  // the first two make 17, and 34 > 30 ends the loop; the third folder stays.
  for (const auto& [folder, count] : folders) {
    if (asks(deleted)) break;
    doomed.push_back(folder);
    deleted += count;
  }
  // The folders together were not enough, for instance with 5 notes in all or most of them at the
  // top. Then each top-level item goes, empty folders too. It stays false when the chosen folders
  // happen to hold all the notes.
  const bool every = !asks(deleted);
  if (every) {
    doomed.clear();
    for (const auto& [path, content] : tree) {
      if (path.find('/') == std::string::npos) doomed.push_back(path);
    }
    deleted = total;
  }
  {
    OwnStep own(*this);
    const bool through_manager = chance(0.6);
    for (const auto& path : doomed) {
      if (through_manager) {
        // Items before this one may be gone already, so the probe counts as the step even though
        // it checks nothing.
        if (!device.manager().delete_item(path, chance(0.3))) return true;
      } else {
        fs::remove_all(notes / path);
      }
      item_deleted(device_index(device), tree, path);
    }
    log(fmt::format("{}: delete {} of {} notes{} {}", name, deleted, total, every ? ", every one" : "",
                    through_manager ? "in the window" : "behind the program's back"));
  }
  reach(every ? "large deletion asked (every note)" : "large deletion asked (over half)");
  // A second round checks that "Not now" does not settle the question: the next pass must ask
  // again.
  const int unanswered = 1 + static_cast<int>(pick(2));
  for (int i = 0; i < unanswered; ++i) {
    // Read after the local deletion and anew for each round, so a difference can be laid to the
    // pass that follows.
    const auto drive_before = drive_state(fake_);
    log(fmt::format("{}: pass", name));
    pass(device, false, false, Answer::NotNow);
    const auto state = device.worker().status.status->clone().state;
    if (state != sync::SyncState::NeedsConfirmation) {
      step_faults_.push_back(fmt::format("{} deleted {} of {} notes and its pass ended in state {} without asking",
                                         name, deleted, total, static_cast<int>(state)));
      return true;
    }
    if (drive_state(fake_) != drive_before) {
      step_faults_.push_back(fmt::format("{} deleted {} of {} notes and Drive changed while the question waited",
                                         name, deleted, total));
      return true;
    }
    log(fmt::format("{}: not now", name));
  }
  return true;
}


// The large-deletion guard on the side that receives the deletion: while a device is in step
// with Drive, a third party trashes there ten notes or more that are over half of them, or
// every note. The device's next pass must ask before it deletes anything here, and while the
// question waits ("Not now") its notes folder stays as it was. False when the device was not
// in step with Drive or holds too few notes for the guard.
bool Scenario::receiving_guard_probe() {
  auto& device = *devices_[receiving_guard_probes_.pick(devices_.size())];
  const auto name = device.setup().device_name;
  if (!in_step(device)) return false;
  const auto root = drive_root();
  if (!root) return false;
  const auto view = drive_view(fake_, *root);
  std::map<std::string, int> notes_in;  // top-level item's path -> notes within
  int total = 0;
  // The device is in step, so the notes counted on Drive stand for those it would lose.
  for (const auto& file : view.files) {
    ++total;
    ++notes_in[file.path.substr(0, file.path.find('/'))];
  }
  const auto asks = [&](int deleted) { return deleted >= 10 && 2 * deleted > total; };
  // For the whole total this comes down to ten notes or more. Checked before anything is trashed,
  // it makes even the fallback of trashing every note large enough to ask, unlike in guard_probe,
  // where a smaller total goes ahead.
  if (!asks(total)) return false;
  std::vector<std::pair<DriveItem, int>> folders;
  for (const auto& folder : view.folders) {
    if (!folder.path.empty() && folder.path.find('/') == std::string::npos && notes_in[folder.path] > 0) {
      folders.emplace_back(folder, notes_in[folder.path]);
    }
  }
  std::ranges::stable_sort(folders, std::greater<>(), [](const auto& f) { return f.second; });
  std::vector<DriveItem> doomed;
  int deleted = 0;
  for (const auto& [folder, count] : folders) {
    if (asks(deleted)) break;
    doomed.push_back(folder);
    deleted += count;
  }
  // Reached when too many notes lie at the top: of 20 notes with 8 in folders, the folders give
  // only 8, so all 20 go.
  const bool every = !asks(deleted);
  if (every) {
    doomed.clear();
    for (const auto& item : view.items) {
      if (item.path.find('/') == std::string::npos) doomed.push_back(item);
    }
    deleted = total;
  }
  // Taken once, before Drive's change: trashing there leaves the notes folder alone, and so must
  // each unanswered pass, so one snapshot serves both rounds.
  const Tree before = local_tree(device.setup().notes_dir);
  {
    OwnStep own(*this);
    trash_on_drive(view, doomed);
    log(fmt::format("Drive: trash {} of {} notes{}", deleted, total, every ? ", every one" : ""));
  }
  reach(every ? "large deletion received (every note)" : "large deletion received (over half)");
  const int unanswered = 1 + static_cast<int>(receiving_guard_probes_.pick(2));
  for (int i = 0; i < unanswered; ++i) {
    log(fmt::format("{}: pass", name));
    pass(device, false, false, Answer::NotNow);
    const auto state = device.worker().status.status->clone().state;
    if (state != sync::SyncState::NeedsConfirmation) {
      step_faults_.push_back(fmt::format("{} received the deletion of {} of {} notes from Drive and its pass ended in "
                                         "state {} without asking",
                                         name, deleted, total, static_cast<int>(state)));
      return true;
    }
    if (local_tree(device.setup().notes_dir) != before) {
      step_faults_.push_back(fmt::format("{} received the deletion of {} of {} notes from Drive and its notes folder "
                                         "changed while the question waited",
                                         name, deleted, total));
      return true;
    }
    log(fmt::format("{}: not now", name));
  }
  return true;
}

}  // namespace qmrx::testing::sim
