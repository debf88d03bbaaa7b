#pragma once
// What a failed pass leaves: the state shown, the retry delay, and whether the sync log
// gets an error line.

#include <chrono>
#include <cstdint>
#include <optional>

#include "sync/engine/status.h"
#include "sync/engine/sync_error.h"

namespace qmrx::sync {

inline constexpr std::chrono::seconds kRetryBase{30};
inline constexpr std::chrono::seconds kRetryCap{600};

struct PassFailureOutcome {
  SyncState state = SyncState::Error;
  // None: no automatic retry.
  std::optional<std::chrono::seconds> retry;
  bool log_line = true;

  bool operator==(const PassFailureOutcome&) const = default;
};

// `failures`: the consecutive failures before this one. Network, rate limits and server
// errors back off 30 s × 2^min(failures, 5), capped at 600 s; Auth and a large deletion
// wait for the user; every other kind retries after one sync interval.
PassFailureOutcome pass_failure_outcome(const SyncError& error, std::uint32_t failures,
                                        std::chrono::seconds interval);

}  // namespace qmrx::sync
