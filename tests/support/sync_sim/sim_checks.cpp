/*
 * Passes judgement on a simulation run from what it left on disk and on Drive. `check` reads each
 * device's notes folder and Drive's into a list of trees, Drive last and only when a root folder
 * exists, and the other methods share that list. They ask whether the places agree, whether the
 * version model and the removal ledger accept what is live and what is trashed, and whether stray
 * files or folders lie about. Complaints gather in one `Failures` text, so an empty result means
 * the run passed.
 */
#include "support/sync_sim/sim_run.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "sync/db/records.h"

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

// The line break goes in only when there is text already, so the first complaint has no blank line
// above it.
void Scenario::Failures::operator()(const std::string& line) {
  if (!text.empty()) text += "\n";
  text += line;
}

std::string Scenario::check() {
  // Seeded with the settle's own error: when that is not empty the run fails even if no check
  // below finds a fault.
  Failures fail{settled_error_};
  check_end_states(fail);
  std::vector<Tree> trees;  // each device's notes folder, then Drive
  for (auto& device : devices_) trees.push_back(local_tree(device->setup().notes_dir));
  const auto root = drive_root();
  if (!root) {
    // With no root folder there is no Drive tree to compare, so the first device must be empty
    // too, folders included; `check_trees_agree` then holds the other devices to the first.
    if (!trees[0].empty()) fail("no Drive folder was ever made");
  } else {
    check_drive(*root, fail);
    trees.push_back(drive_tree(fake_, *root));
  }
  // Notes too large to sync may differ from place to place, so agreement is tested on the filtered
  // trees, while the version checks get the full ones as well.
  const auto comparable = without_over_size(trees);
  check_trees_agree(comparable, root.has_value(), fail);
  check_versions(trees, comparable, fail);
  for (const auto& fault : step_faults_) fail(fault);
  check_removals(trees, fail);
  check_nothing_beside(fail);
  return fail.text;
}

void Scenario::check_end_states(Failures& fail) {
  for (auto& device : devices_) {
    const auto status = device->worker().status.status->clone();
    // A conflict is an accepted end beside Synced; any other state fails.
    if (status.state != sync::SyncState::Synced && status.state != sync::SyncState::Conflict) {
      fail(fmt::format("{} ends in state {} ({})", device->setup().device_name, static_cast<int>(status.state),
                       status.last_error.value_or("")));
    }
  }
}

// One Drive item per place, nothing outside the root folders, and every device on the first
// of them.
void Scenario::check_drive(const std::string& root, Failures& fail) {
  std::map<std::string, int> per_path;
  for (const auto& item : drive_items(fake_, root)) {
    // Counting by lowercase path makes `Note.txt` and `note.txt` one place. Testing for exactly 2
    // reports a place once: three items there count 1, 2, 3 and give a single complaint.
    if (++per_path[lower(item.path)] == 2) fail("two Drive items for " + item.path);
  }
  tag_drive_copies(root);
  fail_orphans(fail);
}

// `comparable`: each device's notes folder, then Drive's when `with_drive`.
void Scenario::check_trees_agree(const std::vector<Tree>& comparable, bool with_drive, Failures& fail) {
  for (std::size_t i = 1; i < comparable.size(); ++i) {
    // With two devices and Drive there are three trees, so index 2 is Drive (2 + 1 == 3) and index
    // 1 is the second device. Without Drive every index is a device.
    const bool drive = with_drive && i + 1 == comparable.size();
    const std::string name = drive ? "Drive" : folder_names_[i];
    if (comparable[0] != comparable[i]) {
      fail(fmt::format("notes folder A and {} differ:", name) +
           describe_tree_difference(comparable[0], comparable[i], "A", name));
    }
  }
}

// The model's checks of every version and folder; the faults the engine is still known to
// give are reported apart.
void Scenario::check_versions(const std::vector<Tree>& trees, const std::vector<Tree>& comparable, Failures& fail) {
  std::vector<const Tree*> live, synced;
  for (const auto& tree : trees) live.push_back(&tree);
  for (const auto& tree : comparable) synced.push_back(&tree);
  // Contents from all trashes are pooled with their repeats, since one text can lie in several of
  // them.
  std::multiset<std::string> trashes;
  for (auto& device : devices_) {
    for (const auto& dir : {device->setup().trash_dir(), device->setup().recycle_dir()}) {
      for (const auto& [path, content] : local_tree(dir)) {
        if (content) trashes.insert(*content);
      }
    }
  }
  for (const auto& file : fake_.files()) {
    if (file.trashed) trashes.insert(file.content);
  }
  oracle_.observe(live, drive_before_, device_names());
  for (const auto& fault : oracle_.check(live, synced, trashes)) {
    // Faults with one of these two prefixes are set aside in `known_faults_` and do not fail the
    // run.
    if (fault.starts_with(kNumberedAlone) || fault.starts_with(kFolderBack)) {
      known_faults_.push_back(fault);
      reach(fault.starts_with(kNumberedAlone) ? "known engine fault: numbered name" : "known engine fault: folder back");
    } else {
      fail(fault);
    }
  }
}

// What the engine removed is in that place's trash.
void Scenario::check_removals(const std::vector<Tree>& trees, Failures& fail) {
  // What the settle removed was the engine's too.
  ledger_.engine_looked(place_contents());
  RemovalLedger::Contents live_anywhere;
  for (const auto& tree : trees) {
    for (const auto& [path, content] : tree) {
      if (content) live_anywhere.insert(*content);
    }
  }
  // Works on a copy, so the merge adds nothing to `edited_over_`, which the edit steps fill with
  // the texts they wrote over.
  auto replaced = edited_over_;
  replaced.merge(oracle_.copied());
  for (const auto& fault : ledger_.check(place_names(), trash_contents(), live_anywhere, replaced)) fail(fault);
}

// No temporary file anywhere, and nothing written outside the devices' folders.
void Scenario::check_nothing_beside(Failures& fail) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(".qmrx-tmp-")) fail("temporary file left: " + it->path().string());
  }
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(base_)) top.insert(entry.path().filename().string());
  std::set<std::string> expected_top(folder_names_.begin(), folder_names_.end());
  expected_top.insert("outside");
  // The sets must be equal, so a missing device folder fails just as an extra entry does.
  if (top != expected_top) fail("something was written beside the devices' folders");
  if (local_tree(base_ / "outside") != Tree{{"keep.txt", "nothing may touch this\n"}}) {
    fail("the folder outside the devices was changed");
  }
  for (const auto& device : folder_names_) {
    std::set<std::string> inside;
    for (const auto& entry : fs::directory_iterator(base_ / device)) inside.insert(entry.path().filename().string());
    if (inside != std::set<std::string>{"data", "notes"}) fail("something was written beside device folders");
  }
}

void Scenario::fail_orphans(Failures& fail) {
  std::map<std::string, FakeFile> files;
  for (auto& file : fake_.files()) files.emplace(file.id, std::move(file));
  // Pointers into `files` stay valid because a map never moves its elements.
  std::vector<const FakeFile*> roots;
  for (const auto& [id, file] : files) {
    if (file.trashed) continue;
    if (file.parents.empty() || file.parents.front() == fake_.root_id()) {
      if (file.name == kRootFolderName && file.mime_type == kFolderMime) {
        roots.push_back(&file);
      } else {
        fail("a Drive item outside the notes folder: " + file.name);
      }
      continue;
    }
    // `files` holds trashed items too, so an item is orphaned only when its parent no longer
    // exists, not when the parent is in the trash.
    if (!files.contains(file.parents.front())) fail("an orphaned Drive item: " + file.name);
  }
  if (roots.empty()) return;
  // Several root folders may stay, but every device ends on the first of them: marked
  // ones first, then the oldest, then by id.
  const auto order = [](const FakeFile* f) {
    // False sorts before true, so the negation puts folders with the `qmrxRoot` property first,
    // even ones made later than an unmarked folder.
    return std::tuple(!f->app_properties.contains("qmrxRoot"), f->created_time, f->id);
  };
  // A root folder taken out of Drive's trash is no one's to move to.
  if (restored_root_ && roots.size() > 1) {
    // Ids are unique, so at most one root goes, and with two or more to start from `min_element`
    // still has one to return.
    std::erase_if(roots, [&](const FakeFile* f) { return f->id == *trashed_root_; });
  }
  const FakeFile* first = *std::ranges::min_element(roots, {}, order);
  for (auto& device : devices_) {
    // A closed device has no worker whose database could be asked.
    if (!device->is_open()) continue;
    std::string used = "<none>";
    if (auto db = device->worker().database()) {
      if (auto id = db->meta_get(sync::meta_key::root_folder_id); id && *id) used = **id;
    }
    if (used != first->id) {
      fail(fmt::format("{} syncs with the root folder {}, not the first of {}: {}", device->setup().device_name,
                       used, roots.size(), first->id));
    }
  }
}

}  // namespace qmrx::testing::sim
