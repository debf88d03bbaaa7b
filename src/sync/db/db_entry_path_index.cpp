#include "sync/db/db_entry_path_index.h"

#include <algorithm>

#include "notes/paths.h"

namespace qmrx::sync {

void EntryPathIndex::invalidate() {
  built_ = false;
  changed_.clear();
}

void EntryPathIndex::note_changed(std::int64_t rowid) {
  // Until the next rebuild there is nothing to patch.
  if (!built_) return;
  changed_.insert(rowid);
  // Past this share one scan of the table beats a look-up per changed row.
  if (changed_.size() > rows_.size() / 2 + 16) invalidate();
}

void EntryPathIndex::rebuild(const Stamp& stamp, const std::vector<Row>& rows) {
  rows_.clear();
  rowids_by_lower_path_.clear();
  changed_.clear();
  rows_.reserve(rows.size());
  rowids_by_lower_path_.reserve(rows.size());
  for (const Row& row : rows) add(row.rowid, notes::lowercase_text(row.path));
  stamp_ = stamp;
  built_ = true;
}

void EntryPathIndex::patch(std::int64_t rowid, const std::optional<Row>& row) {
  remove(rowid);
  if (row) add(rowid, notes::lowercase_text(row->path));
}

std::optional<std::int64_t> EntryPathIndex::find(std::string_view path) const {
  auto found = rowids_by_lower_path_.find(notes::lowercase_text(path));
  if (found == rowids_by_lower_path_.end()) return std::nullopt;
  return found->second.front();
}

void EntryPathIndex::add(std::int64_t rowid, std::string lower_path) {
  remove(rowid);
  const auto row = rows_.emplace(rowid, std::move(lower_path)).first;
  // A path met first is keyed by a view of this row's own copy.
  auto& rowids = rowids_by_lower_path_[row->second];
  rowids.insert(std::ranges::lower_bound(rowids, rowid), rowid);
}

void EntryPathIndex::remove(std::int64_t rowid) {
  auto row = rows_.find(rowid);
  if (row == rows_.end()) return;
  const std::string& lower_path = row->second;
  auto twins = rowids_by_lower_path_.find(lower_path);
  std::erase(twins->second, rowid);
  if (twins->second.empty()) {
    rowids_by_lower_path_.erase(twins);
  } else if (twins->first.data() == lower_path.data()) {
    // The key views the path of the row going: a twin's own copy takes its place.
    auto node = rowids_by_lower_path_.extract(twins);
    node.key() = rows_.at(node.mapped().front());
    rowids_by_lower_path_.insert(std::move(node));
  }
  rows_.erase(row);
}

}  // namespace qmrx::sync
