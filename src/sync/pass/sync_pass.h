#pragma once
// One sync pass: the notes-folder check, the root folder on Drive, the recovery of
// interrupted operations, the mirror of Drive, then up to eight cycles of plan and apply
// and the bookkeeping.

#include <cstdint>

#include "sync/apply/apply_action.h"
#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"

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

}  // namespace qmrx::sync
