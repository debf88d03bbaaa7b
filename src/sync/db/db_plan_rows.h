#pragma once
// The rows a plan is built from (every entry, the mirror of Drive and the hash cache), kept
// between passes so that a pass reads only the rows written since the last one, not the
// three tables whole. Like the path index, it follows this connection's own writes: the
// database notes each row written, and the next refresh reads just those rows again. The
// tables are read whole again when the file's data version moved (another connection
// committed), when this connection rolled back (rows already patched in may have reverted),
// when this connection changed rows that SQLite reports to no hook (a table emptied whole),
// told by SQLite's own count of changed rows running apart from the rows reported; and a
// table is read whole again when so many of its rows changed that reading them one by one
// would cost more.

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
// How a row written again differs from the one kept.
enum class RowChange { None, Content, Shape };

template <class Row>
struct RowsInTableOrder {
  std::vector<std::int64_t> rowids;
  std::vector<Row> rows;

  // The row now stored under `rowid` (none: deleted). `Content` when only the row's
  // content fields changed (`same_shape`).
  RowChange put(std::int64_t rowid, std::optional<Row> row);
  // The row under `rowid`, if kept.
  const Row* find(std::int64_t rowid) const;
  bool operator==(const RowsInTableOrder&) const = default;
};

// Equal but for the fields that describe an item's content rather than where it is and
// what it is: an entry's agreed digests, size, version and times; a mirror row's digest,
// size, version and time.
bool same_shape(const Entry& a, const Entry& b);
bool same_shape(const RemoteItem& a, const RemoteItem& b);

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
  // Moves whenever an entry or a mirror row is added or removed or changes in more than
  // its content fields, and whenever the tables are read whole again: equal shape
  // generations mean the same entries and mirror rows but for those fields.
  std::uint64_t shape_generation() const { return shape_generation_; }

  struct ContentChanges {
    std::vector<const Entry*> entries;
    std::vector<const RemoteItem*> remote_items;
  };
  // The entries and mirror rows whose content fields changed after `generation` (a
  // `generation()` of the current shape), each once.
  ContentChanges content_changes_since(std::uint64_t generation) const;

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
  // Each table read whole, or only its changed rows read again.
  Result<void> read_entries(SqliteConnection& connection);
  Result<void> read_remote_items(SqliteConnection& connection);
  Result<void> read_cache(SqliteConnection& connection);
  Result<void> patch_entries(SqliteConnection& connection, const std::unordered_set<std::int64_t>& changed);
  Result<void> patch_remote_items(SqliteConnection& connection, const std::unordered_set<std::int64_t>& changed);
  Result<void> patch_cache(SqliteConnection& connection, const std::unordered_set<std::int64_t>& changed);
  // Moves the generations for a row patched in; true when it changed.
  bool follow(RowChange change, bool remote_item, std::int64_t rowid);
  // True when the cache changed.
  bool put_cache_row(std::int64_t rowid, std::optional<Cached> row);

  bool built_ = false;
  Stamp stamp_;
  std::int64_t reported_ = 0;
  std::uint64_t generation_ = 0;  // none yet: no rows read
  std::uint64_t remote_items_generation_ = 0;
  std::uint64_t shape_generation_ = 0;
  // The rows of the current shape whose content changed, with the generation each change
  // made, oldest first.
  struct ContentChange {
    std::uint64_t generation;
    bool remote_item;
    std::int64_t rowid;
  };
  std::vector<ContentChange> content_changes_;
  void move_shape();
  RowsInTableOrder<Entry> entries_;
  RowsInTableOrder<RemoteItem> remote_items_;
  LocalCache cache_;
  // Which path each cache row holds. A REPLACE of a path drops its old row unreported: the
  // new row's report takes the path over. Both views are of the keys of `cache_`, so a
  // path is held once; an entry of `cache_` goes only after its views.
  std::unordered_map<std::int64_t, std::string_view> cache_path_by_rowid_;
  std::unordered_map<std::string_view, std::int64_t> cache_rowid_by_path_;
  std::unordered_set<std::int64_t> changed_entries_, changed_remote_items_, changed_cache_rows_;
};

}  // namespace qmrx::sync
