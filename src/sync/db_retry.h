#pragma once
// Runs a whole transaction again when it lost a race with another connection: SQLite
// reported busy after its time-out, or this transaction's snapshot went stale because
// another connection committed first (SQLITE_BUSY_SNAPSHOT). Each try must roll back
// completely when it fails, so nothing is applied twice.

#include "sync/sqlite_connection.h"

namespace qmrx::sync {

inline constexpr int kBusyAttempts = 8;

template <class Attempt>
auto retry_when_busy(const SqliteConnection& connection, Attempt&& attempt) -> decltype(attempt()) {
  for (int tries = 1;; ++tries) {
    auto result = attempt();
    if (result || tries == kBusyAttempts || !is_busy_code(connection.last_failure_code())) return result;
  }
}

}  // namespace qmrx::sync
