#pragma once
// A connection's cache entry for one SQL text: the prepared statement and whether a
// `SqliteStatement` currently holds it. Internal to the SQLite wrapper.

#include <sqlite3.h>

#include "sync/db/sqlite_statement.h"

namespace qmrx::sync {

struct SqliteStatement::Slot {
  Slot(sqlite3_stmt* s, bool used) : stmt(s), in_use(used) {}
  sqlite3_stmt* stmt;
  bool in_use;
};

}  // namespace qmrx::sync
