// The local hash cache: size, modification time and digests of every scanned file.

#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {

namespace {

// Loads the cache table into a map keyed by path and writes it back, either whole or row by row.
// replace_local_cache clears the table and then hands its rows to put_local_cache, which on its
// own leaves the rows of other paths as they are.
constexpr std::string_view kLocalCache = "SELECT path, size, mtime_ns, sha256, md5 FROM local_cache";
// With no WHERE, SQLite may empty the table wholesale without reporting its rows one by one, which
// PlanRows::stamp allows for by setting the total changes against the rows reported.
constexpr std::string_view kClearLocalCache = "DELETE FROM local_cache";
constexpr std::string_view kPutLocalCache =
    "INSERT OR REPLACE INTO local_cache(path,size,mtime_ns,sha256,md5) VALUES (?1,?2,?3,?4,?5)";

}  // namespace

Result<StoredCacheRow> StoredCacheRow::from_row(const SqliteStatement& statement) {
  StoredCacheRow row;
  auto read = read_columns(statement, {{"path", &row.path},
                                       {"size", &row.entry.size},
                                       {"mtime_ns", &row.entry.mtime_ns},
                                       {"sha256", &row.entry.sha256},
                                       {"md5", &row.entry.md5}});
  if (!read) return std::unexpected(std::move(read.error()));
  return row;
}

Result<LocalCache> SyncDatabase::local_cache() {
  auto rows = query_all<StoredCacheRow>(connection_, kLocalCache, StoredCacheRow::from_row);
  if (!rows) return std::unexpected(std::move(rows.error()));
  LocalCache cache;
  cache.reserve(rows->size());
  for (auto& [path, file] : *rows) cache.insert_or_assign(std::move(path), std::move(file));
  return cache;
}

Result<void> SyncDatabase::replace_local_cache(std::span<const std::pair<std::string, LocalCacheEntry>> files) {
  if (auto r = execute(connection_, kClearLocalCache); !r) return r;
  return put_local_cache(files);
}

// Stops at the first failed row; the rows before it stay written unless a transaction held by the
// caller rolls them back.
Result<void> SyncDatabase::put_local_cache(std::span<const std::pair<std::string, LocalCacheEntry>> files) {
  for (const auto& [path, file] : files) {
    if (auto r = execute(connection_, kPutLocalCache, path, file.size, file.mtime_ns, file.sha256, file.md5); !r) {
      return r;
    }
  }
  return {};
}

}  // namespace qmrx::sync
