#pragma once
// One sync pass of the worker: the notes-folder check, the root folder on Drive, the
// recovery of interrupted operations, the mirror of Drive, then up to eight cycles of
// plan and apply, the bookkeeping and the outcome for the user and the scheduler.

#include <cstdint>

#include "sync/apply/apply_action.h"
#include "sync/pass/sync_error.h"
#include "sync/worker/worker.h"

namespace qmrx::sync {

inline constexpr int kMaxPassCycles = 8;
// Tombstones older than this are purged at the end of a successful pass.
inline constexpr std::int64_t kTombstoneDays = 90;

struct PassResult {
  SyncStats stats;
  // The last cycle still applied items: changes may be waiting.
  bool cycles_exhausted = false;
};

// The body of a pass between the Syncing state and its outcome. A large deletion goes
// ahead only with `deletion_allowed`.
SyncResult<PassResult> run_pass(DriveSession& session, bool deletion_allowed, const ApplyFn& apply);

// Does nothing without a Drive session or while paused. Sets the state, takes the one-shot
// deletion permission, records its outcome and schedules the next automatic pass itself.
void sync_pass(SyncWorker& worker, const ApplyFn& apply);
// The same with the real applier.
void sync_pass(SyncWorker& worker);

}  // namespace qmrx::sync
