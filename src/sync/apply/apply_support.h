#pragma once
// What every branch of the applier shares: database look-ups of parents, entry rows made
// from Drive records, the engine's log line, and the conversion of errors.

#include <optional>
#include <string>
#include <string_view>

#include "sync/db/records.h"
#include "sync/google_drive/records.h"
#include "sync/pass/sync_error.h"
#include "sync/plan/content_hashes.h"
#include "sync/worker/drive_session.h"

namespace qmrx::sync::applier {

// Where a Drive parent lies locally: the top of the notes folder, or a folder's path.
struct LocalParent {
  std::optional<std::string> path;  // none: the top level
};

// The Drive id of the folder that holds a relative path: the root's for a top-level path,
// the remote id of the parent's folder entry, or none.
SyncResult<std::optional<std::string>> parent_remote_id(DriveSession& session, const std::string& root_id,
                                                        std::string_view relative);
// The local folder of a Drive parent: the top level for the root, a folder entry's path
// for a tracked folder, none otherwise.
SyncResult<std::optional<LocalParent>> parent_local_path(DriveSession& session, const std::string& root_id,
                                                         const std::optional<std::string>& parent_id);
// Where a Drive item belongs locally now: its last path segment below its parent's local
// folder, or the plan's path when its parent has no local folder.
SyncResult<std::string> remote_item_local_path(DriveSession& session, const std::string& root_id,
                                               std::string_view remote_id, std::string_view item_path);

Entry entry_from_remote_item(DriveSession& session, std::string uid, EntryKind kind, std::string local_path,
                             const RemoteItem& item, const std::optional<ContentHashes>& hashes);
Entry entry_from_drive_file(DriveSession& session, std::string uid, EntryKind kind, std::string local_path,
                            const google_drive::DriveFile& file, const std::optional<ContentHashes>& hashes);
// The entry's base moved to the content of a transfer.
void mark_content_synced(DriveSession& session, Entry& entry, const google_drive::DriveFile& file,
                         const ContentHashes& hashes);

// A program-log line under the engine's target and a sync-log row.
void engine_log(DriveSession& session, std::string_view level, std::string_view message);

// True only when both are present and the bytes' SHA-256 is the expected text.
bool sha256_matches(const std::optional<std::string>& bytes, const std::optional<std::string>& expected);

// The session's database; a session without one is a local failure, not a crash.
SyncResult<SyncDatabase*> session_db(DriveSession& session);
SyncResult<const google_drive::DriveClient*> session_client(DriveSession& session);

// Drive ids reach request paths and rows only in the form Drive gives them.
SyncResult<void> check_drive_id(std::string_view id);

// Runs `body` (statements returning Result<void>) between "BEGIN DEFERRED" and "COMMIT";
// a failed statement rolls back and becomes Other with its text, a failed BEGIN or
// COMMIT the database error.
template <class Body>
SyncResult<void> in_transaction(SyncDatabase& db, Body&& body) {
  auto transaction = db.transaction();
  if (!transaction) return std::unexpected(sync_error_from_database(transaction.error()));
  if (Result<void> done = body(); !done) return std::unexpected(sync_error_from_display(done.error()));
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(sync_error_from_database(committed.error()));
  }
  return {};
}

inline SyncError drive_failure(google_drive::DriveError error) { return SyncError::drive(std::move(error)); }

}  // namespace qmrx::sync::applier
