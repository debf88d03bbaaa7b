/*
 * Reads the fake server's file list and turns it into plain values that checks can compare: items
 * by path below a root, sets of contents, and a text dump of the whole state. drive_items does the
 * path building, and drive_view and drive_tree work from its list, while the functions about
 * contents and trash scan the server's files directly. Nothing is cached between calls, so a list
 * taken before a change on the fake has to be taken again to show it. Where an item has several
 * parents, the walks up the tree follow the first one.
 */
#include "support/sync_sim/sim_drive_view.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/sync_sim/sim_device.h"

namespace qmrx::testing::sim {

std::vector<DriveItem> drive_items(const FakeGoogle& fake, const std::string& root) {
  std::map<std::string, FakeFile> files;
  // The key is copied before the file is moved from, since a pair builds its first member before
  // its second.
  for (auto& file : fake.files()) files.emplace(file.id, std::move(file));
  std::vector<DriveItem> items;
  for (const auto& [id, file] : files) {
    if (file.trashed) continue;
    std::string path = file.name;
    std::string parent = file.parents.empty() ? std::string() : file.parents.front();
    bool reaches = false;
    // Climbs from the item to the root, putting each folder's name in front: n.txt in folder a
    // below the root starts as "n.txt", becomes "a/n.txt", and then its next parent is the root.
    // The bound ends a parent cycle; it also leaves out an item with more than 63 folders between
    // it and the root.
    for (int depth = 0; depth < 64 && !parent.empty(); ++depth) {
      if (parent == root) {
        reaches = true;
        break;
      }
      const auto it = files.find(parent);
      // A trashed folder hides everything below it, even items whose own flag is not set.
      if (it == files.end() || it->second.trashed || it->second.parents.empty()) break;
      path = it->second.name + "/" + path;
      parent = it->second.parents.front();
    }
    if (reaches) items.push_back({id, path, file.is_folder(), file.content});
  }
  // Items with equal paths may come out in either order.
  std::sort(items.begin(), items.end(), [](const DriveItem& a, const DriveItem& b) { return a.path < b.path; });
  return items;
}

DriveView drive_view(const FakeGoogle& fake, const std::string& root) {
  DriveView view;
  view.items = drive_items(fake, root);
  // The root is not among the items, so it is added here; files_and_folders relies on it being
  // first.
  view.folders.push_back({root, "", true, ""});
  for (const auto& item : view.items) (item.folder ? view.folders : view.files).push_back(item);
  return view;
}

std::vector<DriveItem> DriveView::files_and_folders() const {
  std::vector<DriveItem> all = files;
  // Skips the root, so folders must not be empty, as it is in a default-built view.
  all.insert(all.end(), folders.begin() + 1, folders.end());
  return all;
}

Tree tree_of(const std::vector<DriveItem>& items, const std::function<bool(const DriveItem&)>& taken) {
  Tree tree;
  // Counts over the whole tree, not per path: two items at a.txt and two at b.txt give "a.txt",
  // "a.txt <twin 1>", "b.txt" and "b.txt <twin 2>".
  int twin = 0;
  for (const auto& item : items) {
    if (!taken(item)) continue;
    auto path = tree.contains(item.path) ? fmt::format("{} <twin {}>", item.path, ++twin) : item.path;
    // A folder has no value, which keeps it distinct from an empty file.
    tree[path] = item.folder ? std::nullopt : std::optional<std::string>(item.content);
  }
  return tree;
}

Tree drive_tree(const FakeGoogle& fake, const std::string& root) {
  return tree_of(drive_items(fake, root), [](const DriveItem&) { return true; });
}

std::set<std::string> ids_at_or_below(const FakeGoogle& fake, const std::vector<DriveItem>& items,
                                      const std::string& top) {
  std::set<std::string> ids;
  for (const auto& item : items) {
    std::string at = item.id;
    for (int depth = 0; depth < 64 && !at.empty(); ++depth) {
      // Compared before the lookup, so an item that is itself the top counts even if the server no
      // longer has it. Trash flags play no part in this walk.
      if (at == top) {
        ids.insert(item.id);
        break;
      }
      const auto file = fake.file(at);
      if (!file || file->parents.empty()) break;
      at = file->parents.front();
    }
  }
  return ids;
}

bool drive_sibling_taken(const FakeGoogle& fake, const std::string& parent_id, const std::string& name) {
  const auto wanted = lower(name);
  for (const auto& file : fake.files()) {
    if (file.trashed || file.parents.empty() || file.parents.front() != parent_id) continue;
    if (lower(file.name) == wanted) return true;
  }
  return false;
}

// Looks at each file's own flag only: a file below a trashed folder still counts here, unlike in
// drive_live_and_trashed.
std::set<std::string> drive_contents(const FakeGoogle& fake) {
  std::set<std::string> contents;
  for (const auto& file : fake.files()) {
    if (!file.trashed && !file.is_folder()) contents.insert(file.content);
  }
  return contents;
}

bool uploaded_twice(const FakeGoogle& fake, const std::string& content) {
  const auto in_trash = [&](const FakeFile& file) {
    std::set<std::string> seen;
    // A parent met a second time fails to insert, which ends the walk on a cycle.
    for (auto parents = file.parents; !parents.empty() && seen.insert(parents.front()).second;) {
      const auto parent = fake.file(parents.front());
      if (!parent) return false;
      if (parent->trashed) return true;
      parents = parent->parents;
    }
    return false;
  };
  return std::ranges::count_if(fake.files(), [&](const FakeFile& file) {
           return !file.trashed && !file.is_folder() && file.content == content && !in_trash(file);
         }) > 1;
}

bool held_besides(const std::vector<DriveItem>& items, const std::string& content,
                  const std::function<bool(const DriveItem&)>& acted) {
  return std::ranges::any_of(
      items, [&](const DriveItem& item) { return !item.folder && item.content == content && !acted(item); });
}

// Applies the same test as held_besides, so the list is empty exactly when that returns false.
std::vector<std::string> twins_of(const std::vector<DriveItem>& items, const std::string& content,
                                  const std::function<bool(const DriveItem&)>& acted) {
  std::vector<std::string> places;
  for (const auto& item : items) {
    if (!item.folder && item.content == content && !acted(item)) places.push_back(item.path);
  }
  return places;
}

std::map<std::string, std::pair<std::string, std::string>> drive_live_items(const FakeGoogle& fake) {
  std::map<std::string, std::pair<std::string, std::string>> items;
  for (const auto& file : fake.files()) {
    if (!file.trashed) items[file.id] = {file.name, file.md5()};
  }
  return items;
}

std::string drive_state(const FakeGoogle& fake) {
  std::string text;
  for (const auto& file : fake.files()) {
    // The name is quoted and escaped, so spaces or line breaks in it cannot blur the fields.
    text += fmt::format("{} {:?} {} {} {} {}\n", file.id, file.name, fmt::join(file.parents, ","), file.trashed,
                        file.md5(), file.version);
  }
  return text;
}

std::pair<std::set<std::string>, std::set<std::string>> drive_live_and_trashed(const FakeGoogle& fake) {
  std::map<std::string, FakeFile> files;
  for (auto& file : fake.files()) files.emplace(file.id, std::move(file));
  // A content held by both a live and a trashed file lands in both sets.
  std::set<std::string> live, trashed;
  for (const auto& [id, file] : files) {
    // Files over the size limit go in neither set.
    if (file.is_folder() || file.content.size() > kSimMaxFileBytes) continue;
    bool in_trash = file.trashed;
    std::string parent = file.parents.empty() ? std::string() : file.parents.front();
    for (int depth = 0; depth < 64 && !in_trash && !parent.empty(); ++depth) {
      const auto it = files.find(parent);
      // An unknown parent ends the climb with the file still counted as live.
      if (it == files.end()) break;
      in_trash = it->second.trashed;
      parent = it->second.parents.empty() ? std::string() : it->second.parents.front();
    }
    (in_trash ? trashed : live).insert(file.content);
  }
  return {std::move(live), std::move(trashed)};
}

}  // namespace qmrx::testing::sim
