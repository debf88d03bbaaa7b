#pragma once
// A transaction begun with "BEGIN DEFERRED" (or "BEGIN IMMEDIATE") and ended with "COMMIT";
// one dropped without a successful commit is rolled back while the connection is still
// inside it.

#include "util/error.h"

namespace qmrx::sync {

class SqliteConnection;

class SqliteTransaction {
 public:
  static Result<SqliteTransaction> begin(SqliteConnection& connection);
  // Takes the write lock at once, waiting on another writer through the busy time-out.
  static Result<SqliteTransaction> begin_immediate(SqliteConnection& connection);

  SqliteTransaction(SqliteTransaction&& other) noexcept;
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  SqliteTransaction(const SqliteTransaction&) = delete;
  ~SqliteTransaction();

  // A failed commit leaves the transaction open; dropping it then rolls back.
  Result<void> commit();
  // Rolls back now; a failure of the rollback itself is ignored.
  void rollback();

 private:
  explicit SqliteTransaction(SqliteConnection& connection) : connection_(&connection) {}
  SqliteConnection* connection_;
  bool finished_ = false;
};

}  // namespace qmrx::sync
