#pragma once
// A pass as the worker runs it: the Syncing state, the one-shot deletion permission, the
// outcome for the user and the schedule of the next automatic pass.

#include "sync/apply/apply_action.h"
#include "sync/worker/worker.h"

namespace qmrx::sync {

// Does nothing without a Drive session or while paused. Sets the state, takes the one-shot
// deletion permission, records its outcome and schedules the next automatic pass itself.
void sync_pass(SyncWorker& worker, const ApplyFn& apply);
// The same with the real applier.
void sync_pass(SyncWorker& worker);

}  // namespace qmrx::sync
