#pragma once
// The product's root folder on Drive: "Quillmarrowex" directly in My Drive. The stored
// id is trusted; without one the folder is found by name (the oldest marked one when
// there are several) or created, and the changes feed starts over from a full listing.
// Two devices that both found none create two folders; the one that comes later in that
// order moves to the other, so every device ends on the same folder.

#include <optional>
#include <string>
#include <string_view>

#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"
#include "sync/google_drive/records.h"

namespace qmrx::sync {

inline constexpr std::string_view kRootFolderName = "Quillmarrowex";

// The search for candidate root folders.
std::string root_folder_query();

SyncResult<std::string> ensure_root_folder(DriveSession& session);

// Searches Drive again and returns the root folder that comes before the one in use
// (`current`, added to what the search finds when given and not seen yet); none when the
// one in use comes first, or when the search does not see it at all.
SyncResult<std::optional<google_drive::DriveFile>> older_root_folder(DriveSession& session,
                                                                     std::string_view current_id,
                                                                     const google_drive::DriveFile* current = nullptr);

}  // namespace qmrx::sync
