#include <fmt/format.h>

#include "sync/apply/apply_support.h"
#include "sync/apply/transfers.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "util/hash.h"

namespace qmrx::sync::applier {

SyncResult<std::optional<Downloaded>> download_file(DriveSession& session, std::string_view file_id) {
  auto db = session_db(session);
  if (!db) return std::unexpected(db.error());
  auto client = session_client(session);
  if (!client) return std::unexpected(client.error());
  if (auto valid = check_drive_id(file_id); !valid) return std::unexpected(valid.error());

  auto file = google_drive::get_drive_file(**client, file_id);
  if (!file && file.error().kind == google_drive::DriveErrorKind::NotFound) {
    if (auto gone = (*db)->delete_remote_item(file_id); !gone) {
      return std::unexpected(sync_error_from_display(gone.error()));
    }
    return std::optional<Downloaded>();
  }
  if (!file) return std::unexpected(drive_failure(std::move(file.error())));
  if (file->id != file_id) {
    return std::unexpected(SyncError::other("Drive answered with another item than the one asked for"));
  }
  if (auto stored = (*db)->upsert_remote_item(google_drive::remote_item_from_drive_file(*file)); !stored) {
    return std::unexpected(sync_error_from_display(stored.error()));
  }
  if (file->trashed) return std::optional<Downloaded>();

  auto bytes = (*client)->download_media(file_id, session.max_file_bytes);
  if (!bytes) return std::unexpected(drive_failure(std::move(bytes.error())));
  // Bytes that are not what Drive promised are never written; the next pass tries again.
  if (file->md5Checksum && md5_hex(*bytes) != *file->md5Checksum) {
    return std::unexpected(SyncError::other(fmt::format("checksum mismatch after downloading {}", file->name)));
  }
  return std::optional<Downloaded>(Downloaded{std::move(*bytes), std::move(*file)});
}

}  // namespace qmrx::sync::applier
