#pragma once
// Moving a note's content between the notes folder and Drive: creating a new Drive folder
// or file, and fetching a Drive file's current content.

#include <cstdint>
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

enum class MirrorUse : std::uint8_t {
  // The metadata is asked for (and stored in the mirror) before the content.
  FreshMetadata,
  // A new note: one media request when the bytes match the checksum the pass just
  // mirrored; a file trashed since then is left to the next pass's DeleteLocal.
  WhenChecksumMatches,
};

// The file's content with its Drive record; none when the file is gone or trashed. Bytes
// that do not match Drive's MD5 are an error.
SyncResult<std::optional<Downloaded>> download_file(DriveSession& session, std::string_view file_id,
                                                   MirrorUse mirror = MirrorUse::FreshMetadata);

// An error when Drive reports an MD5 for uploaded bytes that is not theirs.
SyncResult<void> check_uploaded_md5(const google_drive::DriveFile& reply, const std::string& sent_md5,
                                    std::string_view path);

}  // namespace qmrx::sync::applier
