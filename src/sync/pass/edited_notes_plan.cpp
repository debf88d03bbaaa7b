#include "sync/pass/edited_notes_plan.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/plan/path_key.h"
#include "sync/plan/placeholder_todo.h"

namespace qmrx::sync {
namespace {

// The entries of the edited notes, found in one walk of the rows: by local path, and by
// Drive id for mirror rows that changed. None when a path or an id finds no entry or more
// than one: an untracked item changed, or the entries are not one to a note.
std::optional<std::vector<const Entry*>> edited_entries(const PlanRows& rows,
                                                        const std::unordered_set<std::string_view>& paths,
                                                        const std::unordered_set<std::string_view>& remote_ids) {
  std::unordered_map<std::string_view, int> found_paths, found_ids;
  std::vector<const Entry*> entries;
  for (const Entry& e : rows.entries()) {
    const bool by_path = !e.local_path_invalid && paths.contains(e.local_path);
    const bool by_id = !remote_ids.empty() && remote_ids.contains(e.remote_id);
    if (by_path) ++found_paths[e.local_path];
    if (by_id) ++found_ids[e.remote_id];
    if (by_path || by_id) entries.push_back(&e);
  }
  const auto each_once = [](const auto& wanted, const auto& found) {
    if (found.size() != wanted.size()) return false;
    for (const auto& [key, count] : found) {
      if (count != 1) return false;
    }
    return true;
  };
  if (!each_once(paths, found_paths) || !each_once(remote_ids, found_ids)) return std::nullopt;
  return entries;
}

// The mirror rows of the edited entries' Drive items, by id.
std::unordered_map<std::string_view, const RemoteItem*> remote_rows_of(const PlanRows& rows,
                                                                       const std::vector<const Entry*>& entries) {
  std::unordered_map<std::string_view, const RemoteItem*> found;
  for (const Entry* e : entries) found.emplace(e->remote_id, nullptr);
  for (const RemoteItem& r : rows.remote_items()) {
    if (auto it = found.find(r.id); it != found.end()) it->second = &r;
  }
  return found;
}

// The local item of a note the planner only compares contents of: tracked, a readable
// file of its own on both sides, its path as stored, its Drive item one the memo's map
// placed (so not on a parent loop).
const LocalEntry* plain_note(const Entry& e, const LocalScan& scan, const PlanMemo& memo, const RemoteItem* remote) {
  if (e.kind != EntryKind::File || e.local_path_invalid) return nullptr;
  if (remote == nullptr || remote->is_folder || memo.unmapped_remote_ids.contains(remote->id)) return nullptr;
  const std::string key = path_key(e.local_path);
  if (scan.is_unknown_key(key)) return nullptr;
  const LocalEntry* l = scan.find_key(key);
  if (l == nullptr || l->is_dir || l->too_large || l->unreadable || l->path != e.local_path) return nullptr;
  // The Todo note's content also decides whether it is the program's placeholder, which the
  // plan counts and treats apart: left to the full plan.
  if (key == path_key(kTodoNoteName)) return nullptr;
  return l;
}

}  // namespace

std::optional<EditedNotesPlan> plan_edited_notes(const PlanMemo& memo, const PlanRows& rows, const LocalScan& scan,
                                                 const ScanEdits& edits) {
  if (!memo.paths_distinct || !edits.contents_only || rows.shape_generation() != memo.shape_generation) {
    return std::nullopt;
  }
  const PlanRows::ContentChanges changes = rows.content_changes_since(memo.rows_generation);
  std::unordered_set<std::string_view> paths(memo.unsettled.begin(), memo.unsettled.end());
  paths.insert(edits.edited_paths.begin(), edits.edited_paths.end());
  for (const Entry* e : changes.entries) {
    if (e->local_path_invalid) return std::nullopt;
    paths.insert(e->local_path);
  }
  std::unordered_set<std::string_view> remote_ids;
  for (const RemoteItem* r : changes.remote_items) remote_ids.insert(r->id);
  const auto entries = edited_entries(rows, paths, remote_ids);
  if (!entries) return std::nullopt;

  const auto remote_rows = remote_rows_of(rows, *entries);
  EditedNotesPlan edited;
  Plan& plan = edited.plan;
  for (const Entry* e : *entries) {
    const RemoteItem* remote = remote_rows.at(e->remote_id);
    const LocalEntry* local = plain_note(*e, scan, memo, remote);
    if (local == nullptr) return std::nullopt;
    const std::size_t before = plan.items.size();
    plan_content_item(*e, *local, *remote, plan);
    if (plan.items.size() != before) edited.unsettled.insert(e->local_path);
  }
  sort_plan(plan.items);
  // The other notes' warnings and counts are the remembered plan's; a plain note adds none.
  plan.warnings = memo.warnings;
  plan.total_notes = memo.total_notes;
  plan.notes_still_here = memo.notes_still_here;
  plan.case_collisions = scan.case_collisions;
  return edited;
}

}  // namespace qmrx::sync
