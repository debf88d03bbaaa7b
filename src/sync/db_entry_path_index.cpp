/*
 * Answers path look-ups, letter case ignored, from a map that `rebuild` replaces whole.
 */
#include "sync/db_entry_path_index.h"

#include "notes/paths.h"

namespace qmrx::sync {

void EntryPathIndex::rebuild(const Stamp& stamp, std::vector<Entry> entries) {
  by_lower_path_.clear();
  by_lower_path_.reserve(entries.size());
  for (Entry& entry : entries) {
    if (entry.local_path_invalid) continue;
    // The first entry wins when paths fold alike: of "A.md" and "a.md", the earlier in `entries`
    // stays.
    by_lower_path_.try_emplace(notes::lowercase_text(entry.local_path), std::move(entry));
  }
  stamp_ = stamp;
  built_ = true;
}

std::optional<Entry> EntryPathIndex::find(std::string_view path) const {
  auto found = by_lower_path_.find(notes::lowercase_text(path));
  if (found == by_lower_path_.end()) return std::nullopt;
  return found->second;
}

}  // namespace qmrx::sync
