#pragma once
// One sync pass of the worker: recovery, the Drive mirror, plan and apply, and its outcome.

#include "sync/worker/worker.h"

namespace qmrx::sync {

// Does nothing without a Drive session or while paused. Sets the state, takes the one-shot
// deletion permission, records its outcome and schedules the next automatic pass itself.
void sync_pass(SyncWorker& worker);

}  // namespace qmrx::sync
