/*
 * Turns an error into its outcome from the arguments alone; the caller keeps the failure count.
 */
#include "sync/pass/pass_outcome.h"

#include <algorithm>

namespace qmrx::sync {

PassFailureOutcome pass_failure_outcome(const SyncError& error, std::uint32_t failures,
                                        std::chrono::seconds interval) {
  // The exponent is capped before the shift, so a huge count cannot overflow it: 3 failures give
  // 240 s, 5 give 960 s, cut to 600 s.
  const auto backoff = std::min(kRetryBase * (std::int64_t{1} << std::min<std::uint32_t>(failures, 5)), kRetryCap);
  switch (error.kind) {
    case SyncErrorKind::Network: return {SyncState::Offline, backoff, false};
    case SyncErrorKind::Auth: return {SyncState::AuthRequired, std::nullopt, true};
    case SyncErrorKind::RateLimited:
    case SyncErrorKind::Server: return {SyncState::Error, backoff, true};
    case SyncErrorKind::NeedsConfirmation: return {SyncState::NeedsConfirmation, std::nullopt, true};
    default: return {SyncState::Error, interval, true};
  }
}

}  // namespace qmrx::sync
