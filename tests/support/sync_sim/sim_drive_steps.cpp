#include "support/sync_sim/sim_run.h"

#include <cctype>

#include <fmt/format.h>

#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::testing::sim {

// A third party's new note under one of the simulation's names in a Drive folder, unless
// the folder holds that name already.
void Scenario::note_made_on_drive(const DriveItem& folder) {
  const auto name = pick_of(kNoteStems) + ".txt";
  if (drive_sibling_taken(fake_, folder.id, name)) return;
  const auto content = new_content();
  fake_.add_file(name, folder.id, content);
  note_made(drive_side(), join(folder.path, name), content);
  log(fmt::format("Drive: create {} (n{})", join(folder.path, name), content_counter_));
}

void Scenario::drive_step() {
  if (const auto root = drive_root()) drive_step(*root);
}

// Also run from the fake server's thread while a pass waits for a request: it touches
// nothing but Drive, the oracle and the log.
// `names_only`: no content changes, for a change that lands while a write is on its way
// (Drive has no conditional write, so no client could keep a version replaced then).
void Scenario::drive_step(const std::string& root_id, bool names_only) {
  OwnStep own(*this);
  const auto view = drive_view(fake_, root_id);
  switch (names_only ? 2 + pick(3) : pick(7)) {
    case 0:
    case 1:
      return drive_edit(view);
    case 2:
      return drive_create(view);
    case 3:
      return drive_rename(root_id, view);
    case 4:
      return drive_move(root_id, view);
    case 5:
      return drive_trash(view);
    default:
      return drive_delete_for_good(view);
  }
}

void Scenario::drive_edit(const DriveView& view) {
  if (view.files.empty()) return;
  const auto& file = pick_of(view.files);
  edit_on_drive(file.id, file.path, file.content, view.items);
}

// A new note or folder.
void Scenario::drive_create(const DriveView& view) {
  const auto& folder = pick_of(view.folders);
  if (chance(0.7)) {
    note_made_on_drive(folder);
  } else {
    const auto name = pick_of(kFolderNames);
    if (drive_sibling_taken(fake_, folder.id, name)) return;
    fake_.add_folder(name, folder.id);
    folder_made(drive_side(), join(folder.path, name));
    log(fmt::format("Drive: new folder {}", join(folder.path, name)));
  }
}

void Scenario::drive_rename(const std::string& root_id, const DriveView& view) {
  const auto all = view.files_and_folders();
  if (all.empty()) return;
  const auto& item = pick_of(all);
  const auto name = item.folder ? pick_of(kFolderNames) : pick_of(kNoteStems) + ".txt";
  const auto parent = fake_.file(item.id)->parents.front();
  if (drive_sibling_taken(fake_, parent, name)) return;
  const Tree before = drive_tree(fake_, root_id);
  fake_.rename(item.id, name);
  item_moved(drive_side(), before, item.path, join(parent_of(item.path), name), false);
  log(fmt::format("Drive: rename {} to {}", item.path, name));
}

void Scenario::drive_move(const std::string& root_id, const DriveView& view) {
  const auto all = view.files_and_folders();
  if (all.empty()) return;
  const auto& item = pick_of(all);
  const auto& target = pick_of(view.folders);
  if (target.id == fake_.file(item.id)->parents.front()) return;
  if (drive_sibling_taken(fake_, target.id, name_of(item.path))) return;
  const Tree before = drive_tree(fake_, root_id);
  // Drive refuses a move that would put a folder inside itself.
  if (!fake_.move(item.id, target.id)) return;
  item_moved(drive_side(), before, item.path, join(target.path, name_of(item.path)), false);
  if (!item.folder) moved_while_passes_run(item.path, join(target.path, name_of(item.path)));
  log(fmt::format("Drive: move {} into '{}'", item.path, target.path));
}

void Scenario::drive_trash(const DriveView& view) {
  const auto all = view.files_and_folders();
  if (all.empty()) return;
  const auto& item = pick_of(all);
  trash_on_drive(view, {item});
  log(fmt::format("Drive: trash {}", item.path));
}

// Into Drive's trash, each item on its own, as a device's pass trashes a folder it deleted;
// a folder takes everything below it along.
void Scenario::trash_on_drive(const DriveView& view, const std::vector<DriveItem>& tops) {
  const auto& items = view.items;
  // Below each item by Drive's parents, not by path: an item of the same name beside it
  // (a note a device uploaded beside a folder it could not put there, say) stays.
  std::set<std::string> below;
  for (const auto& top : tops) below.merge(ids_at_or_below(fake_, items, top.id));
  const auto trashed = [&](const DriveItem& inner) { return below.contains(inner.id); };
  const Tree before = tree_of(items, trashed);
  for (const auto& inner : items) {
    if (!trashed(inner)) continue;
    fake_.trash(inner.id);
    if (inner.folder) continue;
    if (held_besides(items, inner.content, trashed)) {
      oracle_.left_open(inner.content);
      oracle_.copy_lost_beside_twins(inner.path, inner.content, twins_of(items, inner.content, trashed));
    } else {
      trashed_on_drive(inner.content);
    }
  }
  for (const auto& top : tops) item_deleted(drive_side(), before, top.path, false);
}

void Scenario::drive_delete_for_good(const DriveView& view) {
  if (view.files.empty()) return;
  const auto& file = pick_of(view.files);
  const auto& items = view.items;
  const auto removed = [&](const DriveItem& f) { return f.id == file.id; };
  if (held_besides(items, file.content, removed)) {
    oracle_.left_open(file.content);
    oracle_.copy_lost_beside_twins(file.path, file.content, twins_of(items, file.content, removed));
  } else {
    deleted_for_good(file.content);
  }
  item_deleted(drive_side(), {{file.path, file.content}}, file.path, false);
  fake_.remove(file.id);
  log(fmt::format("Drive: delete {} for good", file.path));
}

// A third party's edit of the Drive file `id` that holds `old`; `items`: what the root
// folder holds, when known.
void Scenario::edit_on_drive(const std::string& id, const std::string& path, const std::string& old,
                             const std::vector<DriveItem>& items) {
  std::string content;
  if (theme_ == Theme::OverSize && chance(0.3)) {
    oracle_.left_open(old);
    content = new_over_size_content();
  } else {
    if (held_besides(items, old, [&](const DriveItem& f) { return f.id == id; })) {
      oracle_.left_open(old);
    } else {
      superseded(old);
    }
    edited_over_unseen(id, old);
    content = new_content();
  }
  fake_.set_content(id, content);
  oracle_.edited(path, old, content);
  edited_over_.insert(old);
  log(fmt::format("Drive: edit {} (n{})", path, content_counter_));
}

// Drive allows two siblings of one name, and names that differ in letter case only.
void Scenario::drive_twin_step(const std::string& root) {
  OwnStep own(*this);
  auto [items, files, folders] = drive_view(fake_, root);
  std::vector<DriveItem> all = files;
  all.insert(all.end(), folders.begin() + 1, folders.end());
  if (all.empty()) return;
  const auto& item = pick_of(all);
  std::string name = name_of(item.path);
  if (chance(0.5)) {
    for (auto& c : name) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
  }
  const auto parent = fake_.file(item.id)->parents.front();
  if (item.folder) {
    fake_.add_folder(name, parent);
    folder_made(drive_side(), join(parent_of(item.path), name));
    log(fmt::format("Drive: new folder {} beside {}", join(parent_of(item.path), name), item.path));
  } else {
    const auto content = new_content();
    fake_.add_file(name, parent, content);
    note_made(drive_side(), join(parent_of(item.path), name), content);
    log(fmt::format("Drive: create {} beside {} (n{})", join(parent_of(item.path), name), item.path,
                    content_counter_));
  }
}

// An item taken out of Drive's trash, a folder deleted for good, an item given a second parent.
void Scenario::drive_oddity_step(const std::string& root) {
  OwnStep own(*this);
  auto [items, files, folders] = drive_view(fake_, root);
  switch (pick(3)) {
    case 0: {  // untrash a file whose folder is still there
      std::set<std::string> live_folders;
      for (const auto& folder : folders) live_folders.insert(folder.id);
      std::vector<FakeFile> trashed;
      for (auto& file : fake_.files()) {
        if (file.trashed && !file.is_folder() && !file.parents.empty() && live_folders.contains(file.parents.front())) {
          trashed.push_back(std::move(file));
        }
      }
      if (trashed.empty()) return;
      const auto& file = pick_of(trashed);
      for (const auto& live : files) {
        const auto other = fake_.file(live.id);
        if (other && other->parents == file.parents && lower(other->name) == lower(file.name)) {
          const auto device = other->app_properties.find(std::string(sync::google_drive::kDeviceProperty));
          oracle_.may_yield(live.path, device == other->app_properties.end() ? "cloud" : device->second);
        }
      }
      fake_.untrash(file.id);
      if (replaced_outside_trash_.contains(file.content)) {
        oracle_.left_open(file.content);
      } else {
        oracle_.restored(file.content);
      }
      // Its first parent deleted for good since, the file comes back in its second one.
      for (const auto& back : drive_items(fake_, root)) {
        if (back.id == file.id) oracle_.back_at(back.path, file.content);
      }
      log(fmt::format("Drive: untrash {} ({})", file.name, content_tag(file.content)));
      return;
    }
    case 1: {  // a folder and everything in it deleted for good
      if (folders.size() < 2) return;
      const auto& folder = folders[1 + pick(folders.size() - 1)];
      item_deleted(drive_side(), drive_tree(fake_, root), folder.path, false);
      for (const auto& inner : items) {
        if (!within(inner.path, folder.path)) continue;
        if (!inner.folder) deleted_for_good(inner.content);
        fake_.remove(inner.id);
      }
      log(fmt::format("Drive: delete folder {} for good", folder.path));
      return;
    }
    default: {  // a second parent
      std::vector<DriveItem> all = files;
      all.insert(all.end(), folders.begin() + 1, folders.end());
      if (all.empty()) return;
      const auto& item = pick_of(all);
      const auto& target = pick_of(folders);
      if (!target.path.empty() && within(target.path, item.path)) return;
      if (target.id == fake_.file(item.id)->parents.front()) return;
      fake_.add_parent(item.id, target.id);
      log(fmt::format("Drive: {} also in '{}'", item.path, target.path));
      return;
    }
  }
}

}  // namespace qmrx::testing::sim
