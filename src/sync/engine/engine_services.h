#pragma once
// Small services the pass, the uploader and the applier share while a pass runs: entry
// records built from Drive metadata, path look-ups between the notes folder and the Drive
// folder tree, reading a note, the letter-case-blind name test and the engine's log. None
// sends a Drive request, takes a lock or changes a file.

#include <optional>
#include <string>
#include <string_view>

#include "sync/db/records.h"
#include "sync/engine/drive_session.h"
#include "sync/engine/sync_error.h"
#include "sync/google_drive/records.h"
#include "sync/plan/content_hashes.h"

namespace qmrx::sync {

// A copy of all twelve stored fields.
Entry clone_entry_row(const Entry& entry);

// A new entry for a Drive item: uid, kind and path from the caller, the agreed base from
// the item and, when given, the content digests. `synced_at` is the row's time
// (`SyncDatabase::now()`; empty: the real clock).
Entry entry_from_remote_item(std::string uid, EntryKind kind, std::string local_path, const RemoteItem& item,
                             const std::optional<ContentHashes>& hashes, std::string synced_at = {});
Entry entry_from_drive_file(std::string uid, EntryKind kind, std::string local_path,
                            const google_drive::DriveFile& file, const std::optional<ContentHashes>& hashes,
                            std::string synced_at = {});
// The entry's base moved to the content now on both sides, after an upload or download;
// name and parent are left as they were.
void mark_content_synced(Entry& entry, const google_drive::DriveFile& file, const ContentHashes& hashes,
                         std::string synced_at = {});

// The whole content of the note, or none when it is missing, not a regular file, reached
// through a symbolic link or unreadable. A path that would leave the notes folder reads as none.
std::optional<std::string> read_local_file(const DriveSession& session, std::string_view relative);

// True when something exists at the path, or its folder holds a name equal to its last
// segment letter case ignored (Unicode lower case). False when the folder cannot be listed.
bool name_taken_ignoring_case(const DriveSession& session, std::string_view relative);

// The Drive id of the folder holding a local item: the root folder for a top-level path,
// else the tracked folder's id; none when the parent is not a folder on Drive yet.
SyncResult<std::optional<std::string>> parent_remote_id(DriveSession& session, std::string_view root_id,
                                                        std::string_view relative);

// Where the children of a Drive folder belong locally.
struct ParentLocalPath {
  enum class Kind { None, Root, Folder };
  Kind kind = Kind::None;
  // The local folder's relative path for `Folder`.
  std::string path;

  bool operator==(const ParentLocalPath&) const = default;
};

SyncResult<ParentLocalPath> parent_local_path(DriveSession& session, std::string_view root_id,
                                              const std::optional<std::string>& parent_id);

// Where a Drive item belongs locally now: the plan's name inside the local folder that
// stands for its Drive parent, or the plan's path unchanged when there is none.
SyncResult<std::string> remote_item_local_path(DriveSession& session, std::string_view root_id,
                                               std::string_view remote_id, std::string_view plan_path);

// One finished line, in the user's language, to the program log (target
// quill_marrowex::sync::engine) and the sync log. `level` is "info", "warn" or "error";
// any other text logs at info and is stored unchanged. Never fails.
void engine_log(DriveSession& session, std::string_view level, std::string_view message);

}  // namespace qmrx::sync
