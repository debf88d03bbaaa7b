/*
 * Plays the user of one device, who creates, edits, renames, moves and deletes notes and folders
 * at random. `local_step` takes a snapshot of the notes folder, decides whether the change goes
 * through the notes manager or straight to the disk, and hands both to one of the `local_*`
 * methods in a `LocalChange`. Those methods report a rename, move, deletion or new item to the
 * scenario's bookkeeping only after it has succeeded, so a refused change leaves no trace there.
 * The snapshot is not refreshed and keeps showing the state before the change.
 */
#include "support/sync_sim/sim_run.h"

#include <fmt/format.h>

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

std::vector<std::string> Scenario::LocalChange::items() const {
  std::vector<std::string> items = files;
  // Skips the first folder, the empty path that stands for the notes folder itself, so that one is
  // never renamed, moved or deleted. The list of folders must therefore never be empty.
  items.insert(items.end(), folders.begin() + 1, folders.end());
  return items;
}

const char* Scenario::LocalChange::how() const {
  return through_manager ? "in the window" : "behind the program's back";
}

void Scenario::local_step(SimDevice& device) {
  OwnStep own(*this);
  // Starting the folders with the empty path gives even an empty notes folder one place to create
  // things in.
  LocalChange change{device, local_tree(device.setup().notes_dir), {}, {""}};
  // An entry with content is a note, one without is a folder.
  for (const auto& [path, content] : change.tree) (content ? change.files : change.folders).push_back(path);
  change.through_manager = chance(0.6);
  // Creating and editing take two of the eight draws each; renaming, moving, deleting and making a
  // folder take one each.
  switch (pick(8)) {
    case 0:
    case 1:
      return local_create(change);
    case 2:
    case 3:
      return local_edit(change);
    case 4:
      return local_rename(change);
    case 5:
      return local_move(change);
    case 6:
      return local_delete(change);
    default:
      return local_new_folder(change);
  }
}

void Scenario::local_create(const LocalChange& change) {
  const auto& notes = change.device.setup().notes_dir;
  const auto& name = change.device.setup().device_name;
  const auto side = device_index(change.device);
  const auto folder = pick_of(change.folders);
  const auto note = pick_of(kNoteStems) + ".txt";
  // The text is made before it is known whether the note can be, so each path below that fails to
  // write it reports it as superseded. The chance of a large one is drawn only under the over-size
  // theme.
  const auto content = theme_ == Theme::OverSize && chance(0.3) ? new_over_size_content() : new_content();
  if (change.through_manager) {
    auto& manager = change.device.manager();
    // The top level is passed as no value, not as an empty path. The path the manager returns is
    // the one recorded and logged from here on.
    auto created = manager.create_note(folder.empty() ? std::nullopt : std::optional<std::string_view>(folder), note);
    if (!created) return superseded(content);
    if (!manager.write_note(*created, content, false)) {
      // The window made the note empty; the empty note is no one's version.
      superseded(content);
    } else {
      note_made(side, *created, content);
    }
    log(fmt::format("{}: create {} {} (n{})", name, *created, change.how(), content_counter_));
  } else {
    // Writing to a name already in use would replace that note, which is an edit and not a
    // creation.
    if (taken(notes / folder, note)) return superseded(content);
    write_file(notes / join(folder, note), content);
    note_made(side, join(folder, note), content);
    log(fmt::format("{}: create {} {} (n{})", name, join(folder, note), change.how(), content_counter_));
  }
}

void Scenario::local_edit(const LocalChange& change) {
  if (change.files.empty()) return;
  const auto path = pick_of(change.files);
  edit_note(change.device, change.tree, path, change.through_manager, theme_ == Theme::OverSize && chance(0.3));
}

// A rename, sometimes of letter case only.
void Scenario::local_rename(const LocalChange& change) {
  const auto& notes = change.device.setup().notes_dir;
  const auto items = change.items();
  if (items.empty()) return;
  const auto path = pick_of(items);
  const bool is_file = change.tree.at(path).has_value();
  std::string new_name;
  if (chance(0.4)) {
    new_name = case_swapped(name_of(path));
    // Swapping the case changed nothing, so there is nothing to rename.
    if (new_name == name_of(path)) return;
  } else {
    new_name = is_file ? pick_of(kNoteStems) + ".txt" : pick_of(kFolderNames);
  }
  const auto to = join(parent_of(path), new_name);
  if (change.through_manager) {
    if (!change.device.manager().rename(path, new_name)) return;
  } else {
    // From `Note.txt` to `nOTE.TXT` the lowercase names are equal, and a search that ignores case
    // would find the item itself. Such a rename therefore asks only for the exact new path. A
    // drawn name equal to the current one also counts as case-only and stops there, because it
    // exists.
    const bool case_only = lower(new_name) == lower(name_of(path));
    // Another editor's rename does not replace a file either.
    if (case_only ? fs::exists(notes / to) : taken(notes / parent_of(path), new_name)) return;
    fs::rename(notes / path, notes / to);
  }
  // Takes the snapshot from before the rename, in which `path` and anything below it still have
  // their old places.
  item_moved(device_index(change.device), change.tree, path, to, !change.through_manager);
  log(fmt::format("{}: rename {} to {} {}", change.device.setup().device_name, path, new_name, change.how()));
}

void Scenario::local_move(const LocalChange& change) {
  const auto& notes = change.device.setup().notes_dir;
  const auto items = change.items();
  if (items.empty()) return;
  const auto path = pick_of(items);
  const auto target = pick_of(change.folders);
  // A folder cannot go into itself or below itself, as `A` into `A/B`, and a move to the folder
  // the item is already in would change nothing.
  if (within(target, path) || parent_of(path) == target) return;
  if (change.through_manager) {
    auto moved = change.device.manager().move_item(
        path, target.empty() ? std::nullopt : std::optional<std::string_view>(target));
    if (!moved) return;
  } else {
    // A plain rename on disk could replace a file of that name in the target folder, so a taken
    // name ends the step.
    if (taken(notes / target, name_of(path))) return;
    fs::rename(notes / path, notes / join(target, name_of(path)));
  }
  item_moved(device_index(change.device), change.tree, path, join(target, name_of(path)), !change.through_manager);
  log(fmt::format("{}: move {} into '{}' {}", change.device.setup().device_name, path, target, change.how()));
}

void Scenario::local_delete(const LocalChange& change) {
  const auto items = change.items();
  if (items.empty()) return;
  const auto path = pick_of(items);
  if (change.through_manager) {
    // Into the program's trash folder, or the system trash.
    if (!change.device.manager().delete_item(path, chance(0.3))) return;
  } else {
    // Gone at once, a folder with everything in it, and with no copy in the device's trash
    // folders.
    fs::remove_all(change.device.setup().notes_dir / path);
  }
  item_deleted(device_index(change.device), change.tree, path);
  log(fmt::format("{}: delete {} {}", change.device.setup().device_name, path, change.how()));
}

void Scenario::local_new_folder(const LocalChange& change) {
  const auto& notes = change.device.setup().notes_dir;
  const auto& name = change.device.setup().device_name;
  const auto side = device_index(change.device);
  const auto parent = pick_of(change.folders);
  const auto folder = pick_of(kFolderNames);
  if (change.through_manager) {
    auto created = change.device.manager().create_folder(
        parent.empty() ? std::nullopt : std::optional<std::string_view>(parent), folder);
    // No content was numbered for a folder, so unlike a refused note there is nothing to report as
    // superseded.
    if (!created) return;
    folder_made(side, *created);
    log(fmt::format("{}: new folder {} {}", name, *created, change.how()));
  } else {
    if (taken(notes / parent, folder)) return;
    fs::create_directory(notes / join(parent, folder));
    folder_made(side, join(parent, folder));
    log(fmt::format("{}: new folder {} {}", name, join(parent, folder), change.how()));
  }
}

// An edit of the note at `path` in `tree`, the device's notes folder as it is now;
// false when the window's save failed.
bool Scenario::edit_note(SimDevice& device, const Tree& tree, const std::string& path, bool through_manager, bool big) {
  const auto content = big ? new_over_size_content() : new_content();
  if (through_manager) {
    // The window keeps the old text when its save fails.
    if (!device.manager().write_note(path, content, false)) {
      // The new text never reached the disk, so it is the one given up, and the old version stays
      // in force.
      superseded(content);
      return false;
    }
  } else {
    write_file(device.setup().notes_dir / path, content);
  }
  // Read from the snapshot, because the file already holds the new text. `path` must name a note
  // in `tree`: a folder has no content to dereference.
  const auto& old = *tree.at(path);
  // A version too large to sync replaces the old one here only: elsewhere it stays.
  if (big) {
    oracle_.left_open(old);
  } else {
    superseded(old);
  }
  oracle_.edited(path, old, content);
  // `check_removals` later hands these texts to the removal ledger as replaced ones, so that they
  // can be told from notes that were removed.
  edited_over_.insert(old);
  log(fmt::format("{}: edit {} {} (n{})", device.setup().device_name, path,
                  through_manager ? "in the window" : "behind the program's back", content_counter_));
  return true;
}

}  // namespace qmrx::testing::sim
