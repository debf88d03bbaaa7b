#pragma once
// How a failed write transaction of a sync step becomes its sync error: BEGIN or COMMIT
// give "database / 資料庫: {}", a statement of the body its whole error chain.

#include "sync/db/write_transaction.h"
#include "sync/engine/sync_error.h"

namespace qmrx::sync {

inline SyncError sync_error_from_write(const WriteFailure& failure) {
  return failure.in_body ? sync_error_from_display(failure.error) : sync_error_from_database(failure.error);
}

}  // namespace qmrx::sync
