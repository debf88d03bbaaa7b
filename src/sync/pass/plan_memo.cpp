/*
 * Takes a mark of the database's state, comparable only with marks from the same connection.
 */
#include "sync/pass/plan_memo.h"

#include "sync/db/sqlite_statement.h"

namespace qmrx::sync {

std::optional<DatabaseMark> database_mark(SyncDatabase& db) {
  auto statement = db.connection().prepare("PRAGMA data_version");
  if (!statement) return std::nullopt;
  auto row = statement->next();
  if (!row || !*row) return std::nullopt;
  auto version = statement->integer(0);
  if (!version) return std::nullopt;
  // SQLite's data_version moves only for other connections' commits; total_changes covers this
  // connection's own.
  return DatabaseMark{*version, db.connection().total_changes()};
}

}  // namespace qmrx::sync
