/*
 * Recognises the placeholder note by comparing digests of its fixed text with those already in the
 * scan and the Drive map, so no file is read here. Names are matched through their path keys, and
 * exact spelling is tested separately where letter case matters.
 */
#include "sync/plan/placeholder_todo.h"

#include <algorithm>

#include "notes/paths.h"
#include "sync/plan/content_hashes.h"
#include "sync/plan/path_key.h"

namespace qmrx::sync {

bool placeholder_todo_replaceable(const std::vector<Entry>& entries, const LocalScan& scan,
                                  const RemotePathMap& remote_map) {
  const std::string todo = path_key(kTodoNoteName);
  if (std::ranges::any_of(entries, [&](const Entry& e) { return path_key(e.local_path) == todo; })) {
    return false;
  }
  const ContentHashes placeholder = content_hashes(kPlaceholderTodoText);
  const LocalEntry* local = scan.find(kTodoNoteName);
  if (local == nullptr || local->is_dir || local->unreadable || local->sha256 != placeholder.sha256) return false;
  return std::ranges::any_of(remote_map.items, [&](const auto& pair) {
    const RemotePathEntry& r = pair.second;
    // A missing MD5 counts as other content; with equal content, Start.txt on Drive against a
    // local start.txt is still enough.
    return !r.item.is_folder && path_key(r.path) == todo &&
           (!r.item.md5 || *r.item.md5 != placeholder.md5 || r.path != local->path);
  });
}

bool holds_placeholder_todo(const LocalEntry& local) {
  if (local.is_dir || local.unreadable || path_key(local.path) != path_key(kTodoNoteName)) return false;
  static const std::string placeholder = content_hashes(kPlaceholderTodoText).sha256;
  return local.sha256 == placeholder;
}

// Expects an entry and a local item of the same path key, which is not checked here. An entry
// without a base hash compares as different, so the answer is then yes for a placeholder.
bool placeholder_over_tracked_todo(const Entry& entry, const LocalEntry& local) {
  // The program writes it at that exact name only.
  return holds_placeholder_todo(local) &&
         (entry.base_sha256 != local.sha256 || (local.path == kTodoNoteName && entry.local_path != local.path));
}

}  // namespace qmrx::sync
