#include "sync/db/db_entry_path_index.h"

#include "notes/paths.h"

namespace qmrx::sync {

void EntryPathIndex::rebuild(const Stamp& stamp, const std::vector<std::pair<std::string, std::string>>& paths) {
  uid_by_lower_path_.clear();
  uid_by_lower_path_.reserve(paths.size());
  for (const auto& [uid, path] : paths) uid_by_lower_path_.try_emplace(notes::lowercase_text(path), uid);
  stamp_ = stamp;
  built_ = true;
}

std::optional<std::string> EntryPathIndex::find(std::string_view path) const {
  auto found = uid_by_lower_path_.find(notes::lowercase_text(path));
  if (found == uid_by_lower_path_.end()) return std::nullopt;
  return found->second;
}

}  // namespace qmrx::sync
