#pragma once
// The signed-in account, as Drive's about.get reports it.

#include "sync/google_drive/client.h"

namespace qmrx::sync::google_drive {

DriveResult<About> drive_about(const DriveClient& client);

}  // namespace qmrx::sync::google_drive
