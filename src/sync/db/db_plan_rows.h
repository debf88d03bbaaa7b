#pragma once
// The rows a plan is built from (every entry, the mirror of Drive and the hash cache), kept
// between passes so that a pass reads only the rows written since the last one, not the
// three tables whole. Like the path index, it follows this connection's own writes: the
// database notes each row written, and the next refresh reads just those rows again. The
// tables are read whole again when the file's data version moved (another connection
// committed), when this connection rolled back (rows already patched in may have reverted),
// when this connection changed rows that SQLite reports to no hook (a table emptied whole),
// told by SQLite's own count of changed rows running apart from the rows reported, and when
// so many rows changed that reading them one by one would cost more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sync/db/records.h"
#include "util/error.h"

namespace qmrx::sync {

class SqliteConnection;

// Rows of one table in table (rowid) order, as "SELECT *" without an ordering clause
// yields them.
template <class Row>
struct RowsInTableOrder {
  std::vector<std::int64_t> rowids;
  std::vector<Row> rows;

  // The row now stored under `rowid` (none: deleted); true when that changed the rows.
  bool put(std::int64_t rowid, std::optional<Row> row);
  bool operator==(const RowsInTableOrder&) const = default;
};

class PlanRows {
 public:
  // Every entry and every mirror row in table order, and the hash cache.
  const std::vector<Entry>& entries() const { return entries_.rows; }
  const std::vector<RemoteItem>& remote_items() const { return remote_items_.rows; }
  const LocalCache& local_cache() const { return cache_; }
  // Moves on whenever what the three tables hold changes (not when a row is written again
  // as it was): equal generations mean the same rows. Unique in the process.
  std::uint64_t generation() const { return generation_; }
  // The same for the mirror rows alone.
  std::uint64_t remote_items_generation() const { return remote_items_generation_; }

  // A row this connection inserted, updated or deleted, in any table.
  void note_written(std::string_view table, std::int64_t rowid);
  // Brings the rows up to what the tables hold now. On failure the rows are read whole at
  // the next refresh.
  Result<void> refresh(SqliteConnection& connection);

 private:
  struct Stamp {
    std::int64_t data_version = -1;
    std::uint64_t rollbacks = 0;
    // SQLite's count of rows this connection changed, less the rows reported to the hook.
    std::int64_t unreported = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Cached {
    std::string path;
    LocalCacheEntry entry;
  };

  struct ChangedRows {
    std::unordered_set<std::int64_t> entries, remote_items, cache_rows;
  };

  Result<Stamp> stamp(SqliteConnection& connection) const;
  Result<void> rebuild(SqliteConnection& connection);
  Result<void> patch(SqliteConnection& connection, const ChangedRows& changed);
  // True when the cache changed.
  bool put_cache_row(std::int64_t rowid, std::optional<Cached> row);

  bool built_ = false;
  Stamp stamp_;
  std::int64_t reported_ = 0;
  std::uint64_t generation_ = 0;  // none yet: no rows read
  std::uint64_t remote_items_generation_ = 0;
  RowsInTableOrder<Entry> entries_;
  RowsInTableOrder<RemoteItem> remote_items_;
  LocalCache cache_;
  // Which path each cache row holds. A REPLACE of a path drops its old row unreported: the
  // new row's report takes the path over.
  std::unordered_map<std::int64_t, std::string> cache_path_by_rowid_;
  std::unordered_map<std::string, std::int64_t> cache_rowid_by_path_;
  std::unordered_set<std::int64_t> changed_entries_, changed_remote_items_, changed_cache_rows_;
};

}  // namespace qmrx::sync
