/*
 * Groups the mapped Drive items by the folder that holds them and their local name, then picks one
 * item in each group to keep the name. The work goes depth by depth, since an item's key depends
 * on whether its parent was merged one level up. The content and conflict-copy helpers take no
 * part in the grouping; they describe an item that yields.
 */
#include "sync/plan/drive_name_rivals.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "notes/paths.h"
#include "sync/plan/plan_item.h"
#include "sync/plan/conflict_names.h"
#include "sync/plan/path_key.h"
#include "util/time.h"

namespace qmrx::sync {

namespace {

// Items without a readable creation time sort after those with one.
std::pair<bool, std::int64_t> creation_order(const RemoteItem& item) {
  const auto made = item.created ? parse_rfc3339(*item.created) : std::nullopt;
  // Two items without a readable time get equal pairs, so they tie here and the id decides between
  // them.
  if (!made) return {true, 0};
  return {false, made->time_since_epoch().count()};
}

}  // namespace

bool holds_name_before(const RemoteItem& a, const RemoteItem& b) {
  const auto a_order = creation_order(a);
  const auto b_order = creation_order(b);
  if (a_order != b_order) return a_order < b_order;
  return a.id < b.id;
}

bool same_note(const RemoteItem& a, const RemoteItem& b) {
  // A missing checksum on either side counts as different content, so such files are not treated
  // as one note.
  return !a.is_folder && !b.is_folder && a.md5 && b.md5 && *a.md5 == *b.md5;
}

bool merges_into(const RemoteItem& folder, const RemoteItem& winner) {
  return folder.is_folder && winner.is_folder && folder.app_uid && winner.app_uid;
}

bool yields_as_conflict_copy(const RemoteItem& item, const RemoteItem& winner) {
  return !item.is_folder && path_key(item.name) == path_key(winner.name);
}

std::string yielded_file_name(const RemoteItem& item, std::string_view name) {
  const auto made = item.created ? parse_rfc3339(*item.created) : std::nullopt;
  // An item without a readable creation time is told apart by its id.
  const std::string when = made ? file_name_timestamp_utc(*made) : item.id;
  return conflict_copy_name(name, item.device.value_or("cloud"), when);
}

std::string name_in_folder(std::string_view folder_id, std::string_view local_name) {
  std::string key(folder_id);
  key += '/';
  key += path_key(local_name);
  return key;
}

const RemotePathEntry* merged_into(const NameRivals& rivals, std::string_view folder_id) {
  const auto it = rivals.merged_into.find(folder_id);
  return it == rivals.merged_into.end() ? nullptr : it->second;
}

std::string_view folder_holding(const NameRivals& rivals, std::string_view folder_id) {
  const RemotePathEntry* merged = merged_into(rivals, folder_id);
  return merged != nullptr ? std::string_view(merged->item.id) : folder_id;
}

NameRivals name_rivals(const RemotePathMap& map) {
  NameRivals rivals;
  rivals.by_name.reserve(map.items.size());
  // Shallower items first: what a folder that yields to another folder holds is keyed by
  // that folder, so each depth's rivalries are settled before the next depth is keyed.
  std::vector<std::vector<const RemotePathEntry*>> by_depth;
  for (const auto& [id, entry] : map.items) {
    // Every mapped item has a parent.
    if (!entry.item.parent_id) continue;
    const std::size_t depth = path_depth(entry.path);
    if (by_depth.size() <= depth) by_depth.resize(depth + 1);
    by_depth[depth].push_back(&entry);
  }
  std::unordered_set<std::string> keys;
  for (const auto& level : by_depth) {
    keys.clear();
    for (const RemotePathEntry* entry : level) {
      // One lookup is enough, as merges never chain: a folder is merged only into the first of its
      // group, which itself yields to none.
      std::string key = name_in_folder(folder_holding(rivals, *entry->item.parent_id), notes::path_file_name(entry->path));
      rivals.by_name[key].push_back(entry);
      keys.insert(std::move(key));
    }
    // The set visits each name met at this depth once, however many items share it.
    for (const auto& key : keys) {
      auto& items = rivals.by_name[key];
      if (items.size() < 2) continue;
      std::ranges::sort(items, [](const RemotePathEntry* a, const RemotePathEntry* b) {
        return holds_name_before(a->item, b->item);
      });
      for (std::size_t i = 1; i < items.size(); ++i) {
        // Everyone yields to the first item, not to the next older one: of A, B and C, both B and
        // C map to A. A yielding folder that does not merge is recorded here alone, so its
        // children stay keyed by its own id.
        rivals.winner_of.emplace(items[i]->item.id, items.front());
        if (merges_into(items[i]->item, items.front()->item)) rivals.merged_into.emplace(items[i]->item.id, items.front());
      }
    }
  }
  return rivals;
}

}  // namespace qmrx::sync
