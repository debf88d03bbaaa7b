#pragma once
// Brings the mirror of Drive up to date once per pass: the changes feed from the stored
// page token, or a full listing when none is stored. An expired token falls back to the
// full listing; a root folder deleted or trashed on Drive resets the sync state and sets
// the root folder up again, and so does a feed that shows another device's root folder
// coming before the one in use, or one made in place of the one in use. At most three attempts.

#include <string>
#include <string_view>

#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"

namespace qmrx::sync {

inline constexpr int kPullAttempts = 3;

// The root folder id in effect afterwards (a new one when it was set up again).
// `root_found_now`: this pass found or made `root_id` by a search, rather than an earlier
// pass that stored it.
SyncResult<std::string> pull_remote_changes(DriveSession& session, std::string root_id, bool root_found_now = false);

// Warns, resets the sync state and finds or creates the root folder again; a folder it
// creates names `gone_root`, the one that went from Drive.
SyncResult<std::string> reestablish_root_folder(DriveSession& session, std::string_view gone_root);

}  // namespace qmrx::sync
