#pragma once
// Replays what an interrupted pass left in `pending_ops`: a creation whose Drive id is
// found on Drive is recorded in the mirror and, when its local counterpart is still there,
// as a synced entry, so the plan does not upload it again; found trashed, likewise while
// the local note still holds what was uploaded, so the deletion reaches it. A creation
// Drive does not know waits for the changes feed: reported removed, it was carried out and
// deleted for good since. A removal here to follow Drive's deletion whose item is gone from
// its place is recorded as done, and so is a move here to follow Drive's move whose item is
// gone from its place and at its new one. Every other row is dropped; the plan compares
// both sides afresh.

#include <string_view>

#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"

namespace qmrx::sync {

// The base digests of a recovered file whose local content cannot be shown to equal
// Drive's; it never equals a SHA-256 or an MD5, so the plan sees both sides changed and
// keeps both contents.
inline constexpr std::string_view kUnknownBaseDigest = "?";

SyncResult<void> recover_pending_ops(DriveSession& session);

// For a Drive item the changes feed reports removed: a file creation waiting for it was
// carried out, and the local note, while it still holds what was uploaded, is tracked as
// agreed so that the plan deletes it. Runs inside the feed's transaction.
Result<void> record_removed_creation(DriveSession& session, std::string_view removed_id);

// After the changes feed: the creations it did not report never reached Drive (or it
// cannot tell), and the plan uploads their notes again.
SyncResult<void> drop_pending_ops(DriveSession& session);

}  // namespace qmrx::sync
