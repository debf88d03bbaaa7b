#pragma once
// Drive offers no conditional update, so two devices that push the same note at the same
// moment can both find their base on Drive, and the later upload replaces the earlier one
// unseen. The device whose version was replaced finds out from the content tags of the
// upload now on Drive, before it pulls.

#include "sync/db/records.h"
#include "sync/google_drive/records.h"

namespace qmrx::sync::applier {

// True when Drive's content is an upload of ours (its MD5 is the one the upload was tagged
// with) that was made on another version than this entry's base, and on a Drive version
// older than the one at which this device synced that base: that device never saw this
// device's version. Files without the tags (older uploads, other programs' edits) and an
// edit made on top of this device's version or on a newer one give false.
bool replaced_unseen(const google_drive::DriveFile& file, const Entry& entry);

}  // namespace qmrx::sync::applier
