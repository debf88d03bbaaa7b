#pragma once
// Before each plan-and-apply cycle: the move journal applied, the notes folder scanned
// with the hash cache and the cache rewritten, case-twins warned about, notes moved
// outside the program followed, the untouched placeholder Todo given way to Drive's,
// then the planner run on the entries, the scan and the mirror of Drive.

#include <cstdint>
#include <string_view>

#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"
#include "sync/plan/reconcile.h"

namespace qmrx::sync {

// `apply` false is the dry run of the pending count: the same database effects, but the
// placeholder Todo is never touched.
SyncResult<Plan> build_plan(DriveSession& session, std::string_view root_id, bool apply);

// Changes waiting to go up to Drive: the Drive-changing items of a dry-run plan, or,
// before any root folder is known, every scanned item synchronisation would take up.
SyncResult<std::uint64_t> count_pending_changes(DriveSession& session);

}  // namespace qmrx::sync
