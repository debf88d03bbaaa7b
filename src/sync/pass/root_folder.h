#pragma once
// The product's root folder on Drive: "Quillmarrowex" directly in My Drive. The stored
// id is trusted; without one the folder is found by name (the oldest marked one when
// there are several) or created, and the changes feed starts over from a full listing.
// Two devices that both found none create two folders; the one that comes later in that
// order moves to the other, so every device ends on the same folder. A folder made because
// the one in use went from Drive names that one, which is never used again.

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

// `replaced_root`: the id of the root folder that was trashed or deleted, which a folder
// this creates names, so that a device that never saw it go follows to the new one.
SyncResult<std::string> ensure_root_folder(DriveSession& session, std::string_view replaced_root = {});

struct RootFolderMove {
  google_drive::DriveFile folder;
  // The folder in use was trashed and `folder` made in its place; the caller finds the root
  // folder again rather than moving to `folder` itself, which may have been replaced too.
  bool replaces_current = false;
};

// Searches Drive again for a root folder the devices should use instead of the one in use
// (`current`, added to what the search finds when given and not seen yet): one that
// replaced it, or one that comes before it in the order and was made in the same race.
// None when the one in use stays, or when the search does not see it at all.
SyncResult<std::optional<RootFolderMove>> root_folder_to_move_to(DriveSession& session, std::string_view current_id,
                                                                 const google_drive::DriveFile* current = nullptr);

}  // namespace qmrx::sync
