#include "sync/db/database.h"

#include <fmt/format.h>

#include <system_error>

#include "sync/db/db_entry_path_index.h"
#include "sync/db/db_plan_rows.h"
#include "sync/db/db_retry.h"
#include "sync/db/db_rows.h"
#include "sync/db/db_schema.h"
#include "sync/db/sqlite_statement.h"

namespace qmrx::sync {

namespace {

Result<std::int64_t> stored_version(SqliteConnection& connection) {
  auto read = query_one<std::int64_t>(connection, "PRAGMA user_version",
                                      [](const SqliteStatement& row) { return row.integer(0); });
  if (!read) return std::unexpected(std::move(read.error()));
  return read->value_or(0);
}

// Refuses a file that is no database or has a newer schema before anything is written
// to it (switching to the write-ahead log rewrites the header).
Result<void> check_version(SqliteConnection& connection) {
  auto stored = stored_version(connection);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored > kSchemaVersion) return std::unexpected(schema_too_new_error(*stored, kSchemaVersion));
  return {};
}

Result<void> configure(SqliteConnection& connection) {
  // The mode SQLite reports back is not examined: a file that cannot use a write-ahead
  // log keeps the journal mode SQLite chose.
  for (std::string_view pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
    if (auto r = connection.execute_batch(pragma); !r) return r;
  }
  return {};
}

// One migration step in its own transaction.
Result<void> migrate_once(SqliteConnection& connection, const Migration& migration) {
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  // Read inside the transaction, so a connection that migrated the file meanwhile makes
  // this step fail as busy (and be tried again) instead of running the script twice.
  auto read = stored_version(connection);
  if (!read) return std::unexpected(std::move(read.error()));
  const std::int64_t stored = *read;
  if (stored > kSchemaVersion) return std::unexpected(schema_too_new_error(stored, kSchemaVersion));
  // A negative version is used as it is.
  if (stored < 0 || stored >= migration.version) return {};
  if (auto r = connection.execute_batch(migration.script); !r) {
    return std::unexpected(std::move(r.error()).context(fmt::format("migration to v{}", migration.version)));
  }
  if (auto r = connection.execute_batch(migration.set_version); !r) return r;
  return transaction->commit();
}

// Columns added to version 1 files without a new version, so every version of the
// program still opens them: the move journal's notes folder (an earlier program writes
// rows without it, which any pass replays as before), the content digest of a pending
// file creation (without it, a creation Drive let go is simply uploaded again) and the
// content tag an entry's base was synced under (without it, as before, only an upload of
// ours still holding Drive's content tells of a replacement), Drive's creation time of
// a mirrored item, and the numbered name the program gave a note (without it, the note
// keeps that name as before; an earlier program leaves the column as it is), and the item
// kept in place of a copy trashed as its duplicate (without it, the copy's uploader finds
// that item only at the note's place, as before). `then` runs in the same transaction
// when the column was added.
Result<void> add_missing_column(SqliteConnection& connection, std::string_view table, std::string_view column,
                                std::string_view then) {
  auto transaction = SqliteTransaction::begin(connection);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  const auto count = [&](const std::string& sql) {
    return query_one<std::int64_t>(connection, sql, [](const SqliteStatement& row) { return row.integer(0); });
  };
  auto columns = count(fmt::format("SELECT count(*) FROM pragma_table_info('{}')", table));
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto present = count(fmt::format("SELECT count(*) FROM pragma_table_info('{}') WHERE name = '{}'", table, column));
  if (!present) return std::unexpected(std::move(present.error()));
  // No such table at all (a file of a negative version), or the column is there.
  if (columns->value_or(0) == 0 || present->value_or(0) > 0) return {};
  if (auto r = connection.execute_batch(fmt::format("ALTER TABLE {} ADD COLUMN {} TEXT", table, column)); !r) {
    return r;
  }
  if (!then.empty()) {
    if (auto r = connection.execute_batch(then); !r) return r;
  }
  return transaction->commit();
}

}  // namespace

std::string now_rfc3339() { return now_rfc3339(real_clock()); }

std::string now_rfc3339(const Clock& clock) { return rfc3339_utc(clock.system_now()); }

Error schema_too_new_error(std::int64_t stored, std::int64_t newest) {
  return Error(
      fmt::format("sync.db schema v{} is newer than this app (v{}); please update Quillmarrowex", stored, newest));
}

SyncDatabase::SyncDatabase(SqliteConnection connection, const Clock& clock)
    : connection_(std::move(connection)),
      clock_(&clock),
      path_index_(std::make_unique<EntryPathIndex>()),
      plan_rows_(std::make_unique<PlanRows>()) {
  // Both live on the heap, so the hook's pointers survive moves of this object; the
  // connection outlives them only while closing, which writes no rows.
  connection_.set_row_write_hook([index = path_index_.get(), rows = plan_rows_.get()](std::string_view table,
                                                                                       std::int64_t rowid) {
    if (table == "entries") index->note_changed(rowid);
    rows->note_written(table, rowid);
  });
}

SyncDatabase::SyncDatabase(SyncDatabase&&) noexcept = default;
SyncDatabase& SyncDatabase::operator=(SyncDatabase&&) noexcept = default;
SyncDatabase::~SyncDatabase() = default;

Result<SyncDatabase> SyncDatabase::open(const std::filesystem::path& path) { return open(path, real_clock()); }

Result<SyncDatabase> SyncDatabase::open(const std::filesystem::path& path, const Clock& clock) {
  const auto opening = [&](Error error) {
    return std::unexpected(std::move(error).context(fmt::format("opening {}", path.string())));
  };
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return opening(Error::system(ec));
  }
  auto connection = SqliteConnection::open(path);
  if (!connection) return opening(std::move(connection.error()));
  if (auto r = connection->set_busy_timeout(kBusyTimeoutMs); !r) return opening(std::move(r.error()));
  // A fresh file being set up by another connection at the same moment can refuse these
  // at once, without SQLite's busy wait; both are safe to run again.
  if (auto r = retry_when_busy(*connection, [&] { return check_version(*connection); }); !r) {
    return opening(std::move(r.error()));
  }
  if (auto r = retry_when_busy(*connection, [&] { return configure(*connection); }); !r) {
    return opening(std::move(r.error()));
  }
  SyncDatabase database(std::move(*connection), clock);
  if (auto r = database.migrate(); !r) return opening(std::move(r.error()));
  return database;
}

Result<const PlanRows*> SyncDatabase::plan_rows() {
  if (auto r = plan_rows_->refresh(connection_); !r) return std::unexpected(std::move(r.error()));
  return plan_rows_.get();
}

Result<void> SyncDatabase::migrate() {
  for (const Migration& migration : schema_migrations()) {
    auto step = retry_when_busy(connection_, [&] { return migrate_once(connection_, migration); });
    if (!step) return step;
  }
  struct AddedColumn {
    std::string_view table;
    std::string_view column;
    std::string_view then;
  };
  // Items mirrored before the creation time was kept lack it: the changes feed's place is
  // forgotten, so the next pass lists everything again.
  for (const AddedColumn& added_column :
       {AddedColumn{"local_moves", "notes_dir", {}}, AddedColumn{"pending_ops", "sha256", {}},
        AddedColumn{"pending_ops", "md5", {}}, AddedColumn{"pending_ops", "staged_at", {}},
        AddedColumn{"entries", "base_tag_md5", {}}, AddedColumn{"entries", "numbered_name", {}},
        AddedColumn{"remote_items", "created", "DELETE FROM meta WHERE key = 'page_token'"},
        AddedColumn{"remote_items", "kept_twin", {}}}) {
    auto added = retry_when_busy(connection_, [&] {
      return add_missing_column(connection_, added_column.table, added_column.column, added_column.then);
    });
    if (!added) return added;
  }
  return {};
}

}  // namespace qmrx::sync
