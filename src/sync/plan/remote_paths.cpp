#include "sync/plan/remote_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "notes/paths.h"
#include "sync/plan/path_key.h"
#include "util/log.h"

namespace qmrx::sync {
namespace {

constexpr std::string_view kGoogleNativePrefix = "application/vnd.google-apps.";

// The mirror rows by id, the ids viewed in the rows.
using RowsById = std::unordered_map<std::string_view, const RemoteItem*>;

// Paths of mirrored items by walking up their parents. The depth limit is measured on each
// item's own way up, whatever order the rows come in: a walk cut short by the limit says
// nothing about the folders it passed, so its answer is not remembered for them. Only
// folders' answers are remembered: a file is asked for once, and remembering every file's
// path would hold a second copy of the map while it is made.
class PathResolver {
 public:
  PathResolver(std::string_view root_id, const RowsById& rows)
      : root_id_(root_id), rows_(rows) {}

  struct Resolved {
    std::optional<std::string> path;
    // Folders between the item and the root folder.
    int levels = 0;
    bool cut = false;
    // The way up meets a parent loop.
    bool looped = false;
  };

  Resolved resolve_from_top(const std::string& id) { return resolve(id, 0); }
  std::vector<std::vector<std::string>> take_loops() { return std::move(loops_); }
  std::vector<std::pair<std::string, std::string>> take_left_out() { return std::move(left_out_); }

 private:
  Resolved resolve(const std::string& id, int depth) {
    if (const auto it = memo_.find(id); it != memo_.end()) return it->second;
    if (depth > kMaxRemoteDepth) return {std::nullopt, 0, true, false};
    // An id met again on its own way up is a parent loop: nothing on it has a path.
    if (!on_walk_.insert(id).second) {
      loops_.emplace_back(std::ranges::find(walk_, id), walk_.end());
      return {std::nullopt, 0, false, true};
    }
    walk_.push_back(id);
    Resolved result = compute(id, depth);
    walk_.pop_back();
    on_walk_.erase(id);
    if (!result.cut && is_folder(id)) memo_.insert_or_assign(id, result);
    return result;
  }

  bool is_folder(std::string_view id) const {
    const auto it = rows_.find(id);
    return it != rows_.end() && it->second->is_folder;
  }

  Resolved compute(const std::string& id, int depth) {
    const auto it = rows_.find(id);
    if (it == rows_.end()) return {};
    const RemoteItem& row = *it->second;
    if (row.trashed) return {};
    if (!row.is_folder && row.mime.size() >= 28 && row.mime.starts_with(kGoogleNativePrefix)) return {};
    if (!row.parent_id) return {};
    std::string name = notes::safe_file_name(row.name);
    // The local scan never sees such a name: placing the item would download it only to
    // find it "deleted locally" on the next scan and trash it on Drive. Only an item that
    // would otherwise have a place is said to be left out for its name.
    const auto left_out = [&]() -> Resolved {
      left_out_.emplace_back(id, row.name);
      return {};
    };
    if (*row.parent_id == root_id_) {
      if (notes::is_ignored_name(name)) return left_out();
      if (auto checked = notes::checked_name(name)) return {std::move(checked), 0, false};
      return {notes::clean_relative_path(name), 0, false};
    }
    const auto parent = rows_.find(*row.parent_id);
    if (parent == rows_.end() || !parent->second->is_folder) return {};
    Resolved up = resolve(*row.parent_id, depth + 1);
    if (up.cut || !up.path) return {std::nullopt, 0, up.cut, up.looped};
    if (up.levels + 1 > kMaxRemoteDepth) return {};
    if (notes::is_ignored_name(name)) return left_out();
    return {*up.path + "/" + name, up.levels + 1, false, false};
  }

  std::string_view root_id_;
  const RowsById& rows_;
  std::unordered_map<std::string, Resolved> memo_;
  std::unordered_set<std::string> on_walk_;
  std::vector<std::string> walk_;
  std::vector<std::vector<std::string>> loops_;
  std::vector<std::pair<std::string, std::string>> left_out_;
};

// Each loop is logged once for the life of the process, not on every pass that meets it.
void log_new_parent_loops(const RemotePathMap& map, const RowsById& rows) {
  static std::mutex mutex;
  static std::set<std::vector<std::string>> logged;
  for (const auto& loop : map.parent_loops) {
    std::vector<std::string> key = loop;
    std::ranges::sort(key);
    {
      std::lock_guard guard(mutex);
      if (!logged.insert(std::move(key)).second) continue;
    }
    // "a" (A) inside "b" (B) inside "a": each folder inside the next, back to the first.
    std::string chain;
    for (const auto& id : loop) chain += fmt::format("\"{}\" ({}) inside ", rows.at(id)->name, id);
    chain += fmt::format("\"{}\"", rows.at(loop.front())->name);
    log::get(log::target::engine)
        ->warn("parent loop on Drive: {}; the items on it and below it are left as they are", chain);
  }
}

std::string_view last_segment(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

RemotePathMap remote_path_map(std::string_view root_id, const std::vector<RemoteItem>& rows) {
  RemotePathMap map;
  map.root_id = std::string(root_id);
  RowsById by_id;
  by_id.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.id != root_id) by_id.insert_or_assign(row.id, &row);
  }
  PathResolver resolver(root_id, by_id);
  map.items.reserve(by_id.size());
  for (const auto& row : rows) {
    if (row.id == root_id) continue;
    // A repeated id counts once, as its last row, so no folder is listed twice.
    if (by_id.at(row.id) != &row) continue;
    if (row.trashed && row.kept_twin) map.kept_twins.emplace(row.id, *row.kept_twin);
    auto resolved = resolver.resolve_from_top(row.id);
    if (!resolved.path) {
      if (!row.trashed && row.parent_id) map.folders_with_unmapped_items.insert(*row.parent_id);
      if (resolved.looped) map.looped.insert(row.id);
      continue;
    }
    if (row.parent_id) map.children[*row.parent_id].push_back(row.id);
    map.items.try_emplace(row.id, RemotePathEntry{row, std::move(*resolved.path)});
  }
  map.parent_loops = resolver.take_loops();
  map.left_out_names = resolver.take_left_out();
  if (!map.parent_loops.empty()) log_new_parent_loops(map, by_id);
  return map;
}

std::vector<const RemotePathEntry*> remote_descendants(const RemotePathMap& map, std::string_view folder_id) {
  std::vector<const RemotePathEntry*> result;
  std::unordered_set<std::string_view> visited{folder_id};
  std::vector<std::string_view> stack{folder_id};
  while (!stack.empty()) {
    const std::string_view id = stack.back();
    stack.pop_back();
    const auto kids = map.children.find(id);
    if (kids == map.children.end()) continue;
    for (const auto& child : kids->second) {
      const auto it = map.items.find(child);
      if (it == map.items.end() || !visited.insert(child).second) continue;
      result.push_back(&it->second);
      if (it->second.item.is_folder) stack.push_back(child);
    }
  }
  return result;
}

ParentPath known_parent_path(std::string_view root_id, const EntriesById& entries_by_remote_id,
                             const std::optional<std::string>& parent_id, const PlannedPaths& planned_paths) {
  if (!parent_id) return {};
  if (*parent_id == root_id) return {ParentPath::Kind::Root, {}};
  if (const auto it = entries_by_remote_id.find(*parent_id); it != entries_by_remote_id.end()) {
    return {ParentPath::Kind::Known, it->second->local_path};
  }
  if (const auto it = planned_paths.find(*parent_id); it != planned_paths.end()) {
    return {ParentPath::Kind::Known, it->second};
  }
  return {};
}

PlanItem plan_item_for(const Entry& entry, std::string path, PlanAction action, std::optional<ConflictKind> conflict) {
  PlanItem item;
  item.path = std::move(path);
  item.uid = entry.uid;
  item.remote_id = entry.remote_id;
  item.is_folder = entry.kind == EntryKind::Folder;
  item.conflict = conflict;
  item.action = action;
  return item;
}

void plan_remote_item(std::string_view root_id, const FoldersByKey& folders_by_lower_path,
                      const EntriesById& entries_by_remote_id, const Entry& entry, std::string_view local_path,
                      const RemoteItem& remote, const PlannedPaths& planned_paths, std::vector<PlanItem>& plan) {
  std::optional<std::string> local_parent_id;
  if (const auto parent = notes::parent_path(local_path)) {
    const auto it = folders_by_lower_path.find(path_key(*parent));
    if (it != folders_by_lower_path.end()) local_parent_id = it->second->remote_id;
  } else {
    local_parent_id = std::string(root_id);
  }
  const bool moved_locally = !(local_parent_id && *local_parent_id == entry.base_parent_id &&
                               last_segment(local_path) == entry.base_name);
  const bool moved_on_drive =
      !(remote.parent_id && *remote.parent_id == entry.base_parent_id && remote.name == entry.base_name);

  if (!moved_on_drive) {
    if (moved_locally) plan.push_back(plan_item_for(entry, std::string(local_path), PlanAction::MoveRemote));
    return;
  }
  std::optional<std::string> target;
  const ParentPath parent = known_parent_path(root_id, entries_by_remote_id, remote.parent_id, planned_paths);
  const std::string name = notes::safe_file_name(remote.name);
  if (parent.kind == ParentPath::Kind::Root) target = name;
  if (parent.kind == ParentPath::Kind::Known) target = parent.path + "/" + name;

  // A folder entry that moved onto the older Drive folder of its name leaves its notes'
  // agreed parent tracked by nothing: only that merge changed their parent here, and a move
  // made on Drive since (the note yielding its name there) is no rename on both sides.
  const bool parent_merged_only = last_segment(local_path) == entry.base_name && entry.base_parent_id != root_id &&
                                  !entries_by_remote_id.contains(entry.base_parent_id);
  if (moved_locally) {
    if (target && path_key(*target) == path_key(local_path)) {
      plan.push_back(plan_item_for(entry, std::string(local_path), PlanAction::Rebase));
    } else if (!parent_merged_only) {
      plan.push_back(plan_item_for(entry, std::string(local_path), PlanAction::MoveRemote, ConflictKind::RenameRename));
    } else if (target) {
      plan.push_back(plan_item_for(entry, std::move(*target), PlanAction::MoveLocal));
    }
  } else if (target && *target != local_path) {
    plan.push_back(plan_item_for(entry, std::move(*target), PlanAction::MoveLocal));
  }
}

}  // namespace qmrx::sync
