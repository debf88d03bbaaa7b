#pragma once
// The product's root folder on Drive: "Quillmarrowex" directly in My Drive. The stored
// id is trusted; without one the folder is found by name (the oldest marked one when
// there are several) or created, and the changes feed starts over from a full listing.

#include <string>
#include <string_view>

#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"

namespace qmrx::sync {

inline constexpr std::string_view kRootFolderName = "Quillmarrowex";

// The search for candidate root folders.
std::string root_folder_query();

SyncResult<std::string> ensure_root_folder(DriveSession& session);

}  // namespace qmrx::sync
