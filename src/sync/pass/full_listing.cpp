/*
 * Reads the root folder and its whole tree from Drive, checks the ids, and only then replaces the
 * stored mirror and page token. The requests all come before the transaction, so a failed one or a
 * bad id ends the call before anything is written.
 */
#include "sync/pass/full_listing.h"

#include "sync/db/database.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/pass/drive_reply_checks.h"
#include "sync/pass/write_errors.h"

namespace qmrx::sync {

namespace gd = google_drive;

SyncResult<bool> full_listing(DriveSession& session, std::string_view root_id) {
  // Taken first, so whatever changes while the tree is listed comes through the feed.
  auto token = session.client->start_page_token();
  if (!token) return std::unexpected(SyncError::drive(std::move(token.error())));

  auto root = gd::get_drive_file(*session.client, root_id);
  if (!root) {
    // Only this lookup turns NotFound into false; the same error from listing the tree is passed
    // on as an error.
    if (root.error().kind == gd::DriveErrorKind::NotFound) return false;
    return std::unexpected(SyncError::drive(std::move(root.error())));
  }
  if (root->trashed) return false;
  if (root->id != root_id) return std::unexpected(SyncError::drive(invalid_id_error()));

  auto listing = session.client->list_tree(root_id);
  if (!listing) return std::unexpected(SyncError::drive(std::move(listing.error())));
  for (const auto& file : *listing) {
    if (!drive_file_ids_valid(file)) return std::unexpected(SyncError::drive(invalid_id_error()));
  }

  SyncDatabase& db = *session.db;
  auto refilled = write_transaction(db, [&]() -> Result<void> {
    // Cleared first, so that rows of items no longer on Drive do not linger.
    if (auto r = db.clear_remote_items(); !r) return r;
    if (auto r = db.upsert_remote_item(gd::remote_item_from_drive_file(*root)); !r) return r;
    for (const auto& file : *listing) {
      if (auto r = db.upsert_remote_item(gd::remote_item_from_drive_file(file)); !r) return r;
    }
    // Written together with the rows, so the feed never resumes from a point later than the mirror
    // it belongs to.
    return db.meta_set(meta_key::page_token, *token);
  });
  if (!refilled) return std::unexpected(sync_error_from_write(refilled.error()));
  return true;
}

}  // namespace qmrx::sync
