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
  for (const Row& row : rows) add(row.rowid, row.uid, notes::lowercase_text(row.path));
  stamp_ = stamp;
  built_ = true;
}

void EntryPathIndex::patch(std::int64_t rowid, const std::optional<Row>& row) {
  remove(rowid);
  if (row) add(rowid, row->uid, notes::lowercase_text(row->path));
}

std::optional<std::string> EntryPathIndex::find(std::string_view path) const {
  auto found = rowids_by_lower_path_.find(notes::lowercase_text(path));
  if (found == rowids_by_lower_path_.end()) return std::nullopt;
  return rows_.at(found->second.front()).uid;
}

void EntryPathIndex::add(std::int64_t rowid, std::string uid, std::string lower_path) {
  auto& rowids = rowids_by_lower_path_[lower_path];
  rowids.insert(std::ranges::lower_bound(rowids, rowid), rowid);
  rows_.insert_or_assign(rowid, Indexed{std::move(uid), std::move(lower_path)});
}

void EntryPathIndex::remove(std::int64_t rowid) {
  auto row = rows_.find(rowid);
  if (row == rows_.end()) return;
  auto twins = rowids_by_lower_path_.find(row->second.lower_path);
  std::erase(twins->second, rowid);
  if (twins->second.empty()) rowids_by_lower_path_.erase(twins);
  rows_.erase(row);
}

}  // namespace qmrx::sync
