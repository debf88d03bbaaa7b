/*
 * Each step is SQL text sent to the borrowed connection, and `finished_` tells the destructor
 * whether a rollback is still owed.
 */
#include "sync/db/sqlite_transaction.h"

#include "sync/db/sqlite_connection.h"

namespace qmrx::sync {

Result<SqliteTransaction> SqliteTransaction::begin(SqliteConnection& connection) {
  auto begin = connection.execute_batch("BEGIN DEFERRED");
  if (!begin) return std::unexpected(std::move(begin.error()));
  return SqliteTransaction(connection);
}

Result<SqliteTransaction> SqliteTransaction::begin_immediate(SqliteConnection& connection) {
  auto begin = connection.execute_batch("BEGIN IMMEDIATE");
  if (!begin) return std::unexpected(std::move(begin.error()));
  return SqliteTransaction(connection);
}

SqliteTransaction::SqliteTransaction(SqliteTransaction&& other) noexcept
    : connection_(other.connection_), finished_(other.finished_) {
  // The moved-from object must count as finished, or its destructor would roll back the
  // transaction the new object now holds.
  other.finished_ = true;
}

SqliteTransaction::~SqliteTransaction() {
  if (!finished_) rollback();
}

Result<void> SqliteTransaction::commit() {
  auto result = connection_->execute_batch("COMMIT");
  if (result) finished_ = true;
  return result;
}

void SqliteTransaction::rollback() {
  finished_ = true;
  // SQLite ends a transaction by itself on some errors, and a ROLLBACK outside one would fail.
  if (!connection_->in_transaction()) return;
  (void)connection_->execute_batch("ROLLBACK");
}

}  // namespace qmrx::sync
