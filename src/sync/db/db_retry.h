#pragma once
// Runs a whole transaction again when it lost a race with another connection. A
// transaction that has read and then wants to write gets SQLITE_BUSY at once, without
// SQLite's busy wait, while another connection writes, and SQLITE_BUSY_SNAPSHOT when
// another connection committed after its snapshot was taken. Each try must roll back
// completely when it fails, so nothing is applied twice; the tries wait a little longer
// each time, for at most the busy time-out in all.

#include <algorithm>
#include <chrono>
#include <thread>

#include "sync/db/sqlite_connection.h"

namespace qmrx::sync {

inline constexpr std::chrono::milliseconds kBusyRetryLimit{10000};

template <class Attempt>
auto retry_when_busy(const SqliteConnection& connection, Attempt&& attempt) -> decltype(attempt()) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyRetryLimit;
  std::chrono::milliseconds pause{1};
  for (;;) {
    connection.clear_failure_code();
    auto result = attempt();
    if (result || !is_busy_code(connection.last_failure_code()) || std::chrono::steady_clock::now() >= deadline) {
      return result;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace qmrx::sync
