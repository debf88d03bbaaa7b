#pragma once
// Drive ids from replies are stored in the mirror and later put into request paths and
// queries; a reply whose ids are not plain Drive ids is refused whole as a broken reply.

#include <string_view>

#include "sync/google_drive/errors.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/records.h"

namespace qmrx::sync {

// The file's id and the parent the mirror keeps are plain Drive ids.
inline bool drive_file_ids_valid(const google_drive::DriveFile& file) {
  if (!google_drive::is_valid_drive_id(file.id)) return false;
  return file.parents.empty() || google_drive::is_valid_drive_id(file.parents.front());
}

inline google_drive::DriveError invalid_id_error() {
  return google_drive::DriveError::other("Drive sent an invalid file id");
}

}  // namespace qmrx::sync
