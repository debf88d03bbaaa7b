#pragma once
// Rebuilds the mirror of Drive from nothing: a fresh start token of the changes feed, the
// root folder's own record, every item below it level by level, then the whole mirror and
// the token replaced in one transaction.

#include <string_view>

#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"

namespace qmrx::sync {

// True: the mirror and the page token were refilled. False: the root folder is gone
// (not found or trashed) and nothing was written.
SyncResult<bool> full_listing(DriveSession& session, std::string_view root_id);

}  // namespace qmrx::sync
