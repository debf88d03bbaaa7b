#pragma once
// Where the pass hands each plan item to the applier: carries out one item against the notes
// folder, Drive and the session's database connection.

#include <cstdint>
#include <functional>
#include <string>

#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"
#include "sync/plan/plan_item.h"

namespace qmrx::sync {

enum class ApplyOutcome : std::uint8_t {
  Applied,
  // The item's preconditions no longer held; nothing was changed.
  NothingToDo,
};

SyncResult<ApplyOutcome> apply_action(DriveSession& session, const std::string& root_id, const PlanItem& item,
                                      SyncStats& stats);

// The applier as the pass sees it, so a pass can run with a test double.
using ApplyFn =
    std::function<SyncResult<ApplyOutcome>(DriveSession&, const std::string&, const PlanItem&, SyncStats&)>;

}  // namespace qmrx::sync
