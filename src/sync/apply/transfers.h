#pragma once
// Moving a note's content between the notes folder and Drive: creating a new Drive folder
// or file, and fetching a Drive file's current content.

#include <optional>
#include <string>
#include <string_view>

#include "sync/apply/apply_action.h"
#include "sync/google_drive/records.h"

namespace qmrx::sync::applier {

// Creates the folder (`CreateRemoteFolder`) or the file (`Upload`) of the item on Drive
// under a pre-generated id, recorded as pending until the new rows are committed.
SyncResult<ApplyOutcome> create_remote_item(DriveSession& session, const std::string& root_id, const PlanItem& item,
                                            SyncStats& stats);

struct Downloaded {
  std::string bytes;
  google_drive::DriveFile file;
};

// The file's content with its fresh metadata, which is stored in the mirror; none when the
// file is gone or trashed. Bytes that do not match Drive's MD5 are an error.
SyncResult<std::optional<Downloaded>> download_file(DriveSession& session, std::string_view file_id);

// An error when Drive reports an MD5 for uploaded bytes that is not theirs.
SyncResult<void> check_uploaded_md5(const google_drive::DriveFile& reply, const std::string& sent_md5,
                                    std::string_view path);

}  // namespace qmrx::sync::applier
