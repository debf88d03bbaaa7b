#include "sync/db/db_plan_rows.h"

#include <algorithm>
#include <atomic>

#include "sync/db/db_rows.h"
#include "sync/db/sqlite_connection.h"
#include "sync/db/sqlite_statement.h"

namespace qmrx::sync {

namespace {

constexpr std::string_view kEntries = "SELECT rowid, * FROM entries ORDER BY rowid";
constexpr std::string_view kEntryCount = "SELECT count(*) FROM entries";
constexpr std::string_view kEntryOfRow = "SELECT rowid, * FROM entries WHERE rowid = ?1";
constexpr std::string_view kRemoteItems = "SELECT rowid, * FROM remote_items ORDER BY rowid";
constexpr std::string_view kRemoteItemCount = "SELECT count(*) FROM remote_items";
constexpr std::string_view kRemoteItemOfRow = "SELECT rowid, * FROM remote_items WHERE rowid = ?1";
constexpr std::string_view kCacheRows = "SELECT rowid, path, size, mtime_ns, sha256, md5 FROM local_cache";
constexpr std::string_view kCacheRowCount = "SELECT count(*) FROM local_cache";
constexpr std::string_view kCacheRowOfRow =
    "SELECT rowid, path, size, mtime_ns, sha256, md5 FROM local_cache WHERE rowid = ?1";

template <class Row>
using Numbered = std::pair<std::int64_t, Row>;

// A row read with its rowid in front by the record's own reader.
template <class Row>
Result<Numbered<Row>> numbered(const SqliteStatement& statement) {
  auto rowid = statement.integer(0);
  if (!rowid) return std::unexpected(std::move(rowid.error()));
  auto row = Row::from_row(statement);
  if (!row) return std::unexpected(std::move(row.error()));
  return Numbered<Row>{*rowid, std::move(*row)};
}


// Each row of the statement through `read` (const SqliteStatement& -> Result<void>).
template <class Reader>
Result<void> for_each_row(SqliteConnection& connection, std::string_view sql, Reader read) {
  auto statement = prepare_bound(connection, sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  for (;;) {
    auto more = statement->next();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto r = read(*statement); !r) return r;
  }
}

Result<std::size_t> row_count(SqliteConnection& connection, std::string_view count_sql) {
  auto count = query_one<std::int64_t>(connection, count_sql, [](const SqliteStatement& row) { return row.integer(0); });
  if (!count) return std::unexpected(std::move(count.error()));
  return static_cast<std::size_t>(std::max<std::int64_t>(count->value_or(0), 0));
}

// Reads the whole table over the rows kept in `table`, walking both in rowid order: a row
// equal to its kept one is compared and dropped, so a table read again unchanged (a feed
// that wrote every mirror row again as it was) never holds its rows twice. The table is
// sized first for the rows `count_sql` counts (a hint: another connection may write in
// between), so none of it is left unused. True when any row differed; on failure the table
// holds some rows of each read.
template <class Row>
Result<bool> read_table_over(SqliteConnection& connection, std::string_view sql, std::string_view count_sql,
                             RowsInTableOrder<Row>& table) {
  auto count = row_count(connection, count_sql);
  if (!count) return std::unexpected(std::move(count.error()));
  auto& rowids = table.rowids;
  auto& rows = table.rows;
  rowids.reserve(*count);
  rows.reserve(*count);
  // [0, done) holds the rows read so far and [next, size) the kept rows not yet met; the
  // rows between were moved down or are gone from the table.
  std::size_t done = 0;
  std::size_t next = 0;
  bool changed = false;
  auto read = for_each_row(connection, sql, [&](const SqliteStatement& statement) -> Result<void> {
    auto row = numbered<Row>(statement);
    if (!row) return std::unexpected(std::move(row.error()));
    auto& [rowid, fresh] = *row;
    for (; next < rowids.size() && rowids[next] < rowid; ++next) changed = true;
    const bool kept = next < rowids.size() && rowids[next] == rowid;
    if (kept && !(rows[next] == fresh)) {
      rows[next] = std::move(fresh);
      changed = true;
    }
    if (!kept) {
      changed = true;
      if (done == next) {
        rowids.insert(rowids.begin() + static_cast<std::ptrdiff_t>(done), rowid);
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(done), std::move(fresh));
        ++next;
      } else {
        rowids[done] = rowid;
        rows[done] = std::move(fresh);
      }
    } else {
      if (done != next) {
        rowids[done] = rowids[next];
        rows[done] = std::move(rows[next]);
      }
      ++next;
    }
    ++done;
    return {};
  });
  // Kept rows past the last one read are gone; on failure they stay, the moved ones do not.
  if (read && next < rowids.size()) changed = true;
  const std::size_t end = read ? rowids.size() : next;
  rowids.erase(rowids.begin() + static_cast<std::ptrdiff_t>(done), rowids.begin() + static_cast<std::ptrdiff_t>(end));
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(done), rows.begin() + static_cast<std::ptrdiff_t>(end));
  // A table that lost most of its rows lets their room go.
  if (rows.capacity() / 2 > rows.size()) {
    rowids.shrink_to_fit();
    rows.shrink_to_fit();
  }
  if (!read) return std::unexpected(std::move(read.error()));
  return changed;
}

template <class Row>
Result<std::optional<Row>> read_row(SqliteConnection& connection, std::string_view sql, std::int64_t rowid) {
  auto row = query_one<Numbered<Row>>(connection, sql, numbered<Row>, rowid);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<Row>();
  return std::optional<Row>(std::move((*row)->second));
}

// Generations are unique in the process, so rows kept by one connection never pass for
// those of another.
std::uint64_t next_generation() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// Past this share one read of the table beats a read per changed row.
template <class Changed>
bool too_many(const Changed& changed, std::size_t rows) {
  return changed.size() > rows / 2 + 16;
}

}  // namespace

template <class Row>
RowChange RowsInTableOrder<Row>::put(std::int64_t rowid, std::optional<Row> row) {
  const auto at = std::ranges::lower_bound(rowids, rowid);
  const auto index = at - rowids.begin();
  const bool present = at != rowids.end() && *at == rowid;
  if (!row) {
    if (!present) return RowChange::None;
    rowids.erase(at);
    rows.erase(rows.begin() + index);
    return RowChange::Shape;
  }
  if (present) {
    if (rows[index] == *row) return RowChange::None;
    const RowChange change = same_shape(rows[index], *row) ? RowChange::Content : RowChange::Shape;
    rows[index] = std::move(*row);
    return change;
  }
  rowids.insert(at, rowid);
  rows.insert(rows.begin() + index, std::move(*row));
  return RowChange::Shape;
}

template <class Row>
const Row* RowsInTableOrder<Row>::find(std::int64_t rowid) const {
  const auto at = std::ranges::lower_bound(rowids, rowid);
  if (at == rowids.end() || *at != rowid) return nullptr;
  return &rows[static_cast<std::size_t>(at - rowids.begin())];
}

template struct RowsInTableOrder<Entry>;
template struct RowsInTableOrder<RemoteItem>;

bool same_shape(const Entry& a, const Entry& b) {
  Entry placed = a;
  placed.base_sha256 = b.base_sha256;
  placed.base_md5 = b.base_md5;
  placed.base_size = b.base_size;
  placed.remote_version = b.remote_version;
  placed.remote_modified = b.remote_modified;
  placed.last_synced_at = b.last_synced_at;
  placed.base_tag_md5 = b.base_tag_md5;
  return placed == b;
}

bool same_shape(const RemoteItem& a, const RemoteItem& b) {
  RemoteItem placed = a;
  placed.md5 = b.md5;
  placed.size = b.size;
  placed.version = b.version;
  placed.modified = b.modified;
  return placed == b;
}

void PlanRows::move_shape() {
  shape_generation_ = next_generation();
  content_changes_.clear();
}

PlanRows::ContentChanges PlanRows::content_changes_since(std::uint64_t generation) const {
  ContentChanges changes;
  std::unordered_set<std::int64_t> entries_seen, remote_items_seen;
  for (const ContentChange& change : content_changes_) {
    if (change.generation <= generation) continue;
    if (change.remote_item) {
      const RemoteItem* row = remote_items_.find(change.rowid);
      if (row != nullptr && remote_items_seen.insert(change.rowid).second) changes.remote_items.push_back(row);
    } else {
      const Entry* row = entries_.find(change.rowid);
      if (row != nullptr && entries_seen.insert(change.rowid).second) changes.entries.push_back(row);
    }
  }
  return changes;
}

void PlanRows::note_written(std::string_view table, std::int64_t rowid) {
  ++reported_;
  // Until the next rebuild there is nothing to patch.
  if (!built_) return;
  if (table == "entries") {
    changed_entries_.insert(rowid);
  } else if (table == "remote_items") {
    changed_remote_items_.insert(rowid);
  } else if (table == "local_cache") {
    changed_cache_rows_.insert(rowid);
  }
}

Result<PlanRows::Stamp> PlanRows::stamp(SqliteConnection& connection) const {
  auto version = query_one<std::int64_t>(connection, "PRAGMA data_version",
                                         [](const SqliteStatement& row) { return row.integer(0); });
  if (!version) return std::unexpected(std::move(version.error()));
  return Stamp{version->value_or(-1), connection.rollback_count(), connection.total_changes() - reported_};
}

Result<void> PlanRows::refresh(SqliteConnection& connection) {
  // Taken before any row is read, so the rows are never older than their stamp.
  auto now = stamp(connection);
  if (!now) return std::unexpected(std::move(now.error()));
  // Rows another connection or a rollback changed are among no rows noted: every table is
  // read whole. Otherwise only a table with so many changed rows is, so that a cache
  // written whole does not read the entries and the mirror again beside their kept copy.
  const bool all = !built_ || *now != stamp_;
  ChangedRows changed{std::exchange(changed_entries_, {}), std::exchange(changed_remote_items_, {}),
                      std::exchange(changed_cache_rows_, {})};
  // Until this read has ended, the next one reads the tables whole.
  built_ = false;
  // Table by table, each kept one let go as soon as its new rows are in, so that only one
  // table is held twice at a time.
  auto entries = all || too_many(changed.entries, entries_.rows.size()) ? read_entries(connection)
                                                                       : patch_entries(connection, changed.entries);
  if (!entries) return entries;
  auto remote_items = all || too_many(changed.remote_items, remote_items_.rows.size())
                          ? read_remote_items(connection)
                          : patch_remote_items(connection, changed.remote_items);
  if (!remote_items) return remote_items;
  // Past this many, a shape of its own costs less than remembering them.
  if (too_many(content_changes_, entries_.rows.size() + remote_items_.rows.size())) move_shape();
  auto cache = all || too_many(changed.cache_rows, cache_.size()) ? read_cache(connection)
                                                                  : patch_cache(connection, changed.cache_rows);
  if (!cache) return cache;
  stamp_ = *now;
  built_ = true;
  return {};
}

// A table read whole may well hold the same rows (another connection wrote elsewhere): the
// generations then stay. They move with each table that changed, and with a read that
// failed half way, so that new rows never pass under an old generation.
Result<void> PlanRows::read_entries(SqliteConnection& connection) {
  auto changed = read_table_over(connection, kEntries, kEntryCount, entries_);
  if (!changed || generation_ == 0 || *changed) {
    move_shape();
    generation_ = next_generation();
  }
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

Result<void> PlanRows::read_remote_items(SqliteConnection& connection) {
  auto changed = read_table_over(connection, kRemoteItems, kRemoteItemCount, remote_items_);
  if (!changed || remote_items_generation_ == 0 || *changed) {
    remote_items_generation_ = next_generation();
    move_shape();
    generation_ = next_generation();
  }
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

Result<void> PlanRows::read_cache(SqliteConnection& connection) {
  // Read over the kept cache, so that a cache read again whole (every row a pass rehashed
  // written back) is never held twice. The index of its rows is made anew as the rows come:
  // a kept path no row names by the end is gone from the table.
  cache_path_by_rowid_.clear();
  cache_rowid_by_path_.clear();
  auto cache_rows = row_count(connection, kCacheRowCount);
  if (!cache_rows) return std::unexpected(std::move(cache_rows.error()));
  cache_.reserve(*cache_rows);
  cache_path_by_rowid_.reserve(*cache_rows);
  cache_rowid_by_path_.reserve(*cache_rows);
  bool changed = false;
  auto read = for_each_row(connection, kCacheRows, [&](const SqliteStatement& statement) -> Result<void> {
    auto row = numbered<StoredCacheRow>(statement);
    if (!row) return std::unexpected(std::move(row.error()));
    auto& [rowid, stored] = *row;
    // Paths are the table's key: each comes once.
    auto [at, added] = cache_.try_emplace(std::move(stored.path));
    if (added || at->second != stored.entry) {
      at->second = std::move(stored.entry);
      changed = true;
    }
    cache_path_by_rowid_.emplace(rowid, at->first);
    cache_rowid_by_path_.emplace(at->first, rowid);
    return {};
  });
  // Half read, the kept cache is some of each: it never passes for the one before.
  if (!read) {
    generation_ = next_generation();
    return std::unexpected(std::move(read.error()));
  }
  if (cache_.size() != cache_rowid_by_path_.size()) {
    changed = true;
    std::erase_if(cache_, [&](const auto& kept) { return !cache_rowid_by_path_.contains(kept.first); });
  }
  if (changed) generation_ = next_generation();
  return {};
}

// The generation moves with each row that changes, so that rows patched in before a failed
// read are never taken for the ones of the old generation. A change of content is
// remembered with its generation; any other change starts a new shape.
bool PlanRows::follow(RowChange change, bool remote_item, std::int64_t rowid) {
  if (change == RowChange::None) return false;
  generation_ = next_generation();
  if (change == RowChange::Shape) {
    move_shape();
  } else {
    content_changes_.push_back({generation_, remote_item, rowid});
  }
  return true;
}

Result<void> PlanRows::patch_entries(SqliteConnection& connection, const std::unordered_set<std::int64_t>& changed) {
  for (std::int64_t rowid : changed) {
    auto row = read_row<Entry>(connection, kEntryOfRow, rowid);
    if (!row) return std::unexpected(std::move(row.error()));
    follow(entries_.put(rowid, std::move(*row)), false, rowid);
  }
  return {};
}

Result<void> PlanRows::patch_remote_items(SqliteConnection& connection,
                                          const std::unordered_set<std::int64_t>& changed) {
  for (std::int64_t rowid : changed) {
    auto row = read_row<RemoteItem>(connection, kRemoteItemOfRow, rowid);
    if (!row) return std::unexpected(std::move(row.error()));
    if (follow(remote_items_.put(rowid, std::move(*row)), true, rowid)) remote_items_generation_ = generation_;
  }
  return {};
}

Result<void> PlanRows::patch_cache(SqliteConnection& connection, const std::unordered_set<std::int64_t>& changed) {
  for (std::int64_t rowid : changed) {
    auto row = read_row<StoredCacheRow>(connection, kCacheRowOfRow, rowid);
    if (!row) return std::unexpected(std::move(row.error()));
    std::optional<Cached> cached;
    if (*row) cached = Cached{std::move((*row)->path), std::move((*row)->entry)};
    if (put_cache_row(rowid, std::move(cached))) generation_ = next_generation();
  }
  return {};
}

bool PlanRows::put_cache_row(std::int64_t rowid, std::optional<Cached> row) {
  bool changed = false;
  // The path this row held before, unless another row has taken it over since.
  if (auto held = cache_path_by_rowid_.find(rowid); held != cache_path_by_rowid_.end()) {
    const std::string_view path = held->second;
    cache_path_by_rowid_.erase(held);
    if (!row || path != row->path) {
      if (auto owner = cache_rowid_by_path_.find(path);
          owner != cache_rowid_by_path_.end() && owner->second == rowid) {
        cache_rowid_by_path_.erase(owner);
        cache_.erase(std::string(path));
        changed = true;
      }
    }
  }
  if (!row) return changed;
  auto [at, added] = cache_.try_emplace(std::move(row->path));
  if (added || at->second != row->entry) {
    at->second = std::move(row->entry);
    changed = true;
  }
  // A row of the same path before this one was dropped by the REPLACE that wrote this one.
  if (auto [owner, fresh] = cache_rowid_by_path_.try_emplace(at->first, rowid); !fresh) {
    cache_path_by_rowid_.erase(owner->second);
    owner->second = rowid;
  }
  cache_path_by_rowid_.insert_or_assign(rowid, at->first);
  return changed;
}

}  // namespace qmrx::sync
