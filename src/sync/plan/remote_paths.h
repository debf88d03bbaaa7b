#pragma once
// Joins the mirror of Drive (items known by id and parent id) with the notes folder
// (items known by relative path): the local path of every usable Drive item, where the
// children of a Drive folder belong locally, and whether a tracked item moved on either side.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sync/plan/plan_item.h"
#include "sync/db/records.h"

namespace qmrx::sync {

// Beyond this many parent steps an item counts as unplaceable.
inline constexpr int kMaxRemoteDepth = 128;

struct RemotePathEntry {
  // The mirror row, viewed in the rows the map was made from.
  const RemoteItem& item;
  // Each segment a name made by `safe_file_name`.
  std::string path;
};

struct RemotePathMap {
  std::string root_id;
  // Exactly the items that have a path; never the root folder itself. Its ids, and those of
  // `children`, view the rows'.
  std::unordered_map<std::string_view, RemotePathEntry> items;
  // Parent id to the ids of its children that have a path, in row order.
  std::unordered_map<std::string_view, std::vector<std::string_view>> children;
  // Folders that directly hold an item Drive keeps but the map leaves out (a document
  // native to Google's editors, a shortcut, a name the ignore rule hides, an item whose
  // way up cannot be followed). Trashing such a folder would trash that item with it.
  std::unordered_set<std::string> folders_with_unmapped_items;
  // Items whose way up meets a parent loop on Drive (a folder inside its own descendant):
  // the loop's own folders and everything below them. They have no path, and nothing is
  // planned for them until the loop is gone.
  std::unordered_set<std::string> looped;
  // Each loop once, as the ids of its folders from where it was met.
  std::vector<std::vector<std::string>> parent_loops;
  // Copies in Drive's trash that were trashed as duplicates -> the id of the item kept in
  // their place (both viewed in the rows).
  std::unordered_map<std::string_view, std::string_view> kept_twins;
  // Items whose name here (their Drive name made safe) is one the notes folder leaves out,
  // a hidden, temporary or system file's: their id and Drive name. They have no path.
  std::vector<std::pair<std::string, std::string>> left_out_names;
};

// `rows` in the order the mirror yields them; for an id given twice the later row counts.
// A parent loop is logged as a warning the first time this process meets it. The map views
// the rows instead of copying them (tens of megabytes for a large mirror): they must
// outlive it.
RemotePathMap remote_path_map(std::string_view root_id, const std::vector<RemoteItem>& rows);
RemotePathMap remote_path_map(std::string_view root_id, std::vector<RemoteItem>&& rows) = delete;

// Everything below a folder, each entry once, parents before their children.
std::vector<const RemotePathEntry*> remote_descendants(const RemotePathMap& map, std::string_view folder_id);

// Keys view strings owned by the entries or their keys, which outlive the map.
using EntriesById = std::unordered_map<std::string_view, const Entry*>;
// Tracked folders by the key (`path_key`) of their local path.
using FoldersByKey = std::unordered_map<std::string_view, const Entry*>;
using PlannedPaths = std::unordered_map<std::string, std::string>;

struct ParentPath {
  enum class Kind { Known, Root, Unresolved };
  Kind kind = Kind::Unresolved;
  // The parent folder's local path when `Known`.
  std::string path;

  bool operator==(const ParentPath&) const = default;
};

// Where the children of a Drive folder belong locally: its tracked folder's local path,
// or the path this plan gives it.
ParentPath known_parent_path(std::string_view root_id, const EntriesById& entries_by_remote_id,
                             const std::optional<std::string>& parent_id, const PlannedPaths& planned_paths);

// Appends at most one item for a tracked entry present on both sides: `Rebase`,
// `MoveRemote` (with `RenameRename` when both sides moved apart) or `MoveLocal`.
void plan_remote_item(std::string_view root_id, const FoldersByKey& folders_by_lower_path,
                      const EntriesById& entries_by_remote_id, const Entry& entry, std::string_view local_path,
                      const RemoteItem& remote, const PlannedPaths& planned_paths, std::vector<PlanItem>& plan);

// An item for a tracked entry: uid, Drive id and folder flag from the entry.
PlanItem plan_item_for(const Entry& entry, std::string path, PlanAction action,
                       std::optional<ConflictKind> conflict = std::nullopt);

}  // namespace qmrx::sync
