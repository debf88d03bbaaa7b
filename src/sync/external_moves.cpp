/*
 * Compares the tracked entries with a scan and lists what was renamed or moved on disk. Entries
 * still found under their path key but spelled otherwise come first; missing files are then paired
 * by digest with files no entry tracks. The pairing needs full counts of both sides, so both maps
 * are built before the last loop.
 */
#include "sync/external_moves.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "notes/paths.h"
#include "sync/plan_item.h"
#include "sync/path_key.h"

namespace qmrx::sync {

std::vector<ExternalMove> detect_external_moves(const std::vector<Entry>& entries, const LocalScan& scan) {
  std::vector<ExternalMove> moves;

  std::vector<const Entry*> recased;
  for (const auto& e : entries) {
    if (e.local_path_invalid) continue;
    const LocalEntry* l = scan.find(e.local_path);
    if (l != nullptr && l->path != e.local_path && l->is_dir == (e.kind == EntryKind::Folder)) recased.push_back(&e);
  }
  // Folders go before files and shallow ones before deep ones, so "Work" is listed ahead of
  // "Work/Plans"; the stable sort keeps entry order among equals.
  std::ranges::stable_sort(recased, [](const Entry* a, const Entry* b) {
    const bool fa = a->kind == EntryKind::Folder, fb = b->kind == EntryKind::Folder;
    if (fa != fb) return fa;
    return path_depth(a->local_path) < path_depth(b->local_path);
  });
  for (const Entry* e : recased) {
    // A folder renamed earlier in this list already carried the entries below it; the
    // stored spelling compared here is the old one, which the move matches letter case
    // ignored.
    moves.push_back({e->local_path, scan.find(e->local_path)->path, true});
  }

  std::unordered_set<std::string> entry_paths;
  std::unordered_map<std::string, int> missing_with_digest;
  for (const auto& e : entries) {
    if (e.local_path_invalid) continue;
    entry_paths.insert(path_key(e.local_path));
    if (e.base_sha256 && scan.find(e.local_path) == nullptr) ++missing_with_digest[*e.base_sha256];
  }
  std::unordered_map<std::string, std::vector<const LocalEntry*>> untracked_by_digest;
  for (const auto& [key, l] : scan.entries) {
    if (l.is_dir || l.unreadable || l.sha256.empty() || entry_paths.contains(key)) continue;
    untracked_by_digest[l.sha256].push_back(&l);
  }
  for (const auto& e : entries) {
    if (e.local_path_invalid || e.kind != EntryKind::File || !e.base_sha256) continue;
    if (scan.find(e.local_path) != nullptr) continue;
    // A pair needs exactly one missing entry and one untracked file with the digest: two missing
    // copies of the same text and one new file give no move, since either could be its source.
    if (missing_with_digest[*e.base_sha256] != 1) continue;
    const auto matches = untracked_by_digest.find(*e.base_sha256);
    if (matches == untracked_by_digest.end() || matches->second.size() != 1) continue;
    moves.push_back({e.local_path, matches->second.front()->path, false});
  }
  return moves;
}

}  // namespace qmrx::sync
