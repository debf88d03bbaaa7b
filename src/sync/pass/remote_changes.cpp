#include "sync/pass/remote_changes.h"

#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/client.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/pass/drive_reply_checks.h"
#include "sync/pass/full_listing.h"
#include "sync/pass/root_folder.h"
#include "sync/pass/write_errors.h"

namespace qmrx::sync {

namespace gd = google_drive;

namespace {

// Applies a whole feed and its new token in one transaction; true when the root folder
// is still present afterwards.
SyncResult<bool> apply_changes(DriveSession& session, std::string_view root_id, std::string_view stored_token,
                               const gd::ChangeList& list) {
  // Nothing happened on Drive: nothing to write.
  if (list.changes.empty() && list.new_start_page_token == stored_token) return true;
  for (const auto& change : list.changes) {
    const bool valid = (change.removed || !change.file) ? gd::is_valid_drive_id(change.fileId)
                                                        : drive_file_ids_valid(*change.file);
    if (!valid) return std::unexpected(SyncError::drive(invalid_id_error()));
  }
  SyncDatabase& db = *session.db;
  bool root_gone = false;
  auto applied = write_transaction(db, [&]() -> Result<void> {
    root_gone = false;
    for (const auto& change : list.changes) {
      if (change.removed || !change.file) {
        if (auto r = db.delete_remote_item(change.fileId); !r) return r;
        if (change.fileId == root_id) root_gone = true;
      } else {
        if (auto r = db.upsert_remote_item(gd::remote_item_from_drive_file(*change.file)); !r) return r;
        if (change.file->id == root_id && change.file->trashed) root_gone = true;
      }
    }
    return db.meta_set(meta_key::page_token, list.new_start_page_token);
  });
  if (!applied) return std::unexpected(sync_error_from_write(applied.error()));
  return !root_gone;
}

}  // namespace

SyncResult<std::string> reestablish_root_folder(DriveSession& session) {
  engine_log(session, "warn", msg_root_folder_gone(session.language));
  if (auto r = session.db->reset(); !r) return std::unexpected(sync_error_from_display(r.error()));
  return ensure_root_folder(session);
}

SyncResult<std::string> pull_remote_changes(DriveSession& session, std::string root_id) {
  for (int attempt = 0; attempt < kPullAttempts; ++attempt) {
    auto token = session.db->meta_get(meta_key::page_token);
    if (!token) return std::unexpected(sync_error_from_display(token.error()));
    bool present = false;
    if (!*token) {
      auto listed = full_listing(session, root_id);
      if (!listed) return std::unexpected(std::move(listed.error()));
      present = *listed;
    } else {
      auto list = session.client->list_changes(**token);
      if (!list) {
        if (list.error().kind != gd::DriveErrorKind::ChangeTokenExpired) {
          return std::unexpected(SyncError::drive(std::move(list.error())));
        }
        engine_log(session, "warn", msg_change_token_expired(session.language));
        if (auto r = session.db->meta_delete(meta_key::page_token); !r) {
          return std::unexpected(sync_error_from_display(r.error()));
        }
        continue;
      }
      auto applied = apply_changes(session, root_id, **token, *list);
      if (!applied) return std::unexpected(std::move(applied.error()));
      present = *applied;
    }
    if (present) return root_id;
    auto again = reestablish_root_folder(session);
    if (!again) return std::unexpected(std::move(again.error()));
    root_id = std::move(*again);
  }
  return std::unexpected(SyncError::other(msg_drive_folder_failed(session.language)));
}

}  // namespace qmrx::sync
