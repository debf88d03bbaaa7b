#pragma once
// The one way the sync engine writes: a "BEGIN IMMEDIATE" transaction around a body of
// database statements, tried again whole while another connection holds the write lock,
// for at most the busy time-out in all. A deferred transaction that has read gets
// SQLITE_BUSY at once when it then wants to write while the window journals a move;
// taking the write lock first lets SQLite's busy wait apply instead.
//
// The body runs database statements only (no Drive request, no file change): it may run
// more than once, and each failed try is rolled back completely.

#include <algorithm>
#include <chrono>
#include <expected>
#include <thread>
#include <type_traits>
#include <utility>

#include "sync/db/database.h"
#include "sync/db/db_retry.h"
#include "sync/db/sqlite_transaction.h"
#include "util/error.h"

namespace qmrx::sync {

// Why a write transaction failed: BEGIN or COMMIT themselves (`in_body` false), or a
// statement of the body.
struct WriteFailure {
  Error error;
  bool in_body = false;
};

template <class T>
using WriteResult = std::expected<T, WriteFailure>;

template <class Body>
auto write_transaction(SyncDatabase& db, Body&& body)
    -> WriteResult<typename std::invoke_result_t<Body&>::value_type> {
  using Value = typename std::invoke_result_t<Body&>::value_type;
  SqliteConnection& connection = db.connection();
  const auto deadline = std::chrono::steady_clock::now() + kBusyRetryLimit;
  std::chrono::milliseconds pause{1};
  const auto may_retry = [&] {
    if (!is_busy_code(connection.last_failure_code()) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
    return true;
  };
  for (;;) {
    connection.clear_failure_code();
    auto transaction = SqliteTransaction::begin_immediate(connection);
    if (!transaction) {
      if (may_retry()) continue;
      return std::unexpected(WriteFailure{std::move(transaction.error()), false});
    }
    auto result = body();
    if (!result) {
      transaction->rollback();
      if (may_retry()) continue;
      return std::unexpected(WriteFailure{std::move(result.error()), true});
    }
    if (auto committed = transaction->commit(); !committed) {
      transaction->rollback();
      if (may_retry()) continue;
      return std::unexpected(WriteFailure{std::move(committed.error()), false});
    }
    if constexpr (std::is_void_v<Value>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
}

}  // namespace qmrx::sync
