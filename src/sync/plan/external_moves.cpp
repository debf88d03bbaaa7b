#include "sync/plan/external_moves.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "notes/paths.h"
#include "sync/plan/conflict_names.h"
#include "sync/plan/path_key.h"
#include "sync/plan/placeholder_todo.h"
#include "sync/plan/plan_item.h"

namespace qmrx::sync {
namespace {

// True when `path` is a conflict copy beside the note at `note_path`.
bool is_conflict_copy_of(std::string_view path, std::string_view note_path) {
  if (notes::parent_path(path) != notes::parent_path(note_path)) return false;
  const auto original = conflict_copy_original_name(notes::path_file_name(path));
  return original && path_key(*original) == path_key(notes::path_file_name(note_path));
}

}  // namespace

std::vector<ExternalMove> detect_external_moves(const std::vector<Entry>& entries, const LocalScan& scan) {
  std::vector<ExternalMove> moves;
  // Each entry's scanned item (nothing for refused paths), looked up once.
  std::vector<const LocalEntry*> found(entries.size(), nullptr);
  // Entries below an unreadable folder (or unreadable themselves) are not missing: their
  // state is unknown, so a copy elsewhere must not be taken for them having moved.
  std::vector<char> unknown(entries.size(), 0);
  std::unordered_set<std::string> entry_paths;
  entry_paths.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].local_path_invalid) continue;
    std::string key = path_key(entries[i].local_path);
    found[i] = scan.find_key(key);
    unknown[i] = scan.is_unknown_key(key) ? 1 : 0;
    entry_paths.insert(std::move(key));
  }

  std::vector<std::size_t> recased;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const LocalEntry* l = found[i];
    if (l == nullptr || l->path == e.local_path || l->is_dir != (e.kind == EntryKind::Folder)) continue;
    // The placeholder the start wrote is no rename of the Todo note named in another case.
    if (placeholder_over_tracked_todo(e, *l)) continue;
    recased.push_back(i);
  }
  std::ranges::stable_sort(recased, [&](std::size_t a, std::size_t b) {
    const bool fa = entries[a].kind == EntryKind::Folder, fb = entries[b].kind == EntryKind::Folder;
    if (fa != fb) return fa;
    return path_depth(entries[a].local_path) < path_depth(entries[b].local_path);
  });
  for (std::size_t i : recased) {
    // A folder earlier in this list already carried the entries below it; the stored
    // spelling used here is the old one, which the move matches letter case ignored.
    moves.push_back({entries[i].local_path, found[i]->path, true});
  }

  std::unordered_map<std::string, int> missing_with_digest;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!e.local_path_invalid && e.base_sha256 && found[i] == nullptr && !unknown[i]) {
      ++missing_with_digest[*e.base_sha256];
    }
  }
  if (missing_with_digest.empty()) return moves;
  std::unordered_map<std::string, std::vector<const LocalEntry*>> untracked_by_digest;
  for (const auto& [key, l] : scan.entries) {
    if (l.is_dir || l.unreadable || l.sha256.empty() || entry_paths.contains(key)) continue;
    // The program writes this one into a folder it finds empty at start: it is no note
    // moved there, whatever note of that text the folder held.
    if (holds_placeholder_todo(l)) continue;
    if (missing_with_digest.contains(l.sha256)) untracked_by_digest[l.sha256].push_back(&l);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.local_path_invalid || e.kind != EntryKind::File || !e.base_sha256 || found[i] != nullptr || unknown[i]) {
      continue;
    }
    if (missing_with_digest[*e.base_sha256] != 1) continue;
    const auto matches = untracked_by_digest.find(*e.base_sha256);
    if (matches == untracked_by_digest.end() || matches->second.size() != 1) continue;
    // A conflict copy holds the content the note was last agreed on: with the note gone,
    // the copy is not the note moved, and taking it for one would pull Drive's version
    // over the only copy of the other.
    if (is_conflict_copy_of(matches->second.front()->path, e.local_path)) continue;
    moves.push_back({e.local_path, matches->second.front()->path, false});
  }
  return moves;
}

}  // namespace qmrx::sync
