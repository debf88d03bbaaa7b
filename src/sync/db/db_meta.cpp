// Named single values and the reset of the synchronisation state.

#include "sync/db/database.h"
#include "sync/db/db_entry_path_index.h"
#include "sync/db/write_transaction.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {

namespace {

// Stores strings under unique keys and clears what ties the database to earlier synchronisation.
// reset empties five tables and removes three meta keys in one write transaction, so they go
// together or not at all. A key that is not stored reads as none, not as an error.
constexpr std::string_view kMetaGet = "SELECT value FROM meta WHERE key = ?1";
constexpr std::string_view kMetaSet =
    "INSERT INTO meta(key, value) VALUES (?1, ?2)\n"
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kMetaDelete = "DELETE FROM meta WHERE key = ?1";
// conflicts and local_cache are not in this list: recorded conflicts and file digests outlive a
// reset.
constexpr std::string_view kResetTables =
    "DELETE FROM entries; DELETE FROM remote_items; DELETE FROM pending_ops;\n"
    "DELETE FROM tombstones; DELETE FROM local_moves;";

}  // namespace

Result<std::optional<std::string>> SyncDatabase::meta_get(std::string_view key) {
  return query_one<std::string>(connection_, kMetaGet, [](const SqliteStatement& row) { return row.text(0); }, key);
}

Result<void> SyncDatabase::meta_set(std::string_view key, std::string_view value) {
  return execute(connection_, kMetaSet, key, value);
}

Result<void> SyncDatabase::meta_delete(std::string_view key) { return execute(connection_, kMetaDelete, key); }

Result<void> SyncDatabase::reset() {
  // If the transaction fails, the index has been invalidated for nothing, which costs the next
  // path look-up one full read and no more.
  auto done = write_transaction(*this, [this]() -> Result<void> {
    // SQLite empties the tables wholesale, reporting no rows to the path index.
    path_index_->invalidate();
    if (auto r = connection_.execute_batch(kResetTables); !r) return r;
    for (std::string_view key : {meta_key::root_folder_id, meta_key::page_token, meta_key::last_sync_at}) {
      if (auto r = meta_delete(key); !r) return r;
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error().error));
  return {};
}

}  // namespace qmrx::sync
