#pragma once
// Replays what an interrupted pass left in `pending_ops`: a creation whose Drive id is
// found on Drive is recorded in the mirror and, when its local counterpart is still there,
// as a synced entry, so the plan does not upload it again. Every other row is dropped;
// the plan compares both sides afresh.

#include <string_view>

#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"

namespace qmrx::sync {

// The base digests of a recovered file whose local content cannot be shown to equal
// Drive's; it never equals a SHA-256 or an MD5, so the plan sees both sides changed and
// keeps both contents.
inline constexpr std::string_view kUnknownBaseDigest = "?";

SyncResult<void> recover_pending_ops(DriveSession& session);

}  // namespace qmrx::sync
