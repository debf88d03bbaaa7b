#include "sync/apply/apply_action.h"

namespace qmrx::sync {

SyncResult<ApplyOutcome> apply_action(DriveSession&, const std::string&, const PlanItem&, SyncStats&) {
  return std::unexpected(SyncError::other("applying plan items is not built yet"));
}

}  // namespace qmrx::sync
