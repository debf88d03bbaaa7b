/*
 * Fetches one Drive file's bytes together with the record they belong to, and keeps the mirror in
 * step with Drive's answers. A cheaper first path asks for the media alone and trusts it when it
 * matches the mirrored checksum. Otherwise the record is read anew and stored, and the bytes are
 * fetched and checked against it. An empty optional means the file is gone or in the trash, which
 * callers must tell apart from an error.
 */
#include <fmt/format.h>

#include "sync/apply/apply_support.h"
#include "sync/apply/transfers.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "util/hash.h"

namespace qmrx::sync::applier {

namespace {

using google_drive::DriveErrorKind;
using google_drive::DriveFile;

// The Drive record the mirror holds, as the listing of this pass read it.
DriveFile drive_file_from_mirror(const RemoteItem& row) {
  DriveFile file;
  file.id = row.id;
  file.name = row.name;
  file.mimeType = row.mime;
  if (row.parent_id) file.parents = {*row.parent_id};
  file.trashed = row.trashed;
  file.md5Checksum = row.md5;
  if (row.size) file.size = std::to_string(*row.size);
  if (row.version) file.version = std::to_string(*row.version);
  file.modifiedTime = row.modified;
  // Only the uid and the device come back from the row, so a record built here lacks the content
  // tags an upload writes.
  std::map<std::string, std::string> properties;
  if (row.app_uid) properties[std::string(google_drive::kUidProperty)] = *row.app_uid;
  if (row.device) properties[std::string(google_drive::kDeviceProperty)] = *row.device;
  if (!properties.empty()) file.appProperties = std::move(properties);
  return file;
}

// Drops the mirror row of a file Drive no longer finds and returns success without a value; only a
// failing database makes this an error.
SyncResult<std::optional<Downloaded>> gone(SyncDatabase& db, std::string_view file_id) {
  if (auto deleted = db.delete_remote_item(file_id); !deleted) {
    return std::unexpected(sync_error_from_display(deleted.error()));
  }
  return std::optional<Downloaded>();
}

}  // namespace

SyncResult<std::optional<Downloaded>> download_file(DriveSession& session, std::string_view file_id,
                                                   MirrorUse mirror) {
  auto db = session_db(session);
  if (!db) return std::unexpected(db.error());
  auto client = session_client(session);
  if (!client) return std::unexpected(client.error());
  if (auto valid = check_drive_id(file_id); !valid) return std::unexpected(valid.error());

  // The pass has just brought the mirror up to date; when it holds the file with its
  // checksum, one media request does, and the checksum tells whether Drive changed since.
  auto mirrored = mirror == MirrorUse::WhenChecksumMatches ? (*db)->remote_item(file_id)
                                                           : Result<std::optional<RemoteItem>>(std::nullopt);
  // With the other mirror mode nothing was read, and the empty value passes through here.
  if (!mirrored) return std::unexpected(sync_error_from_display(mirrored.error()));
  if (mirror == MirrorUse::WhenChecksumMatches && *mirrored && !(*mirrored)->trashed && (*mirrored)->md5) {
    auto bytes = (*client)->download_media(file_id, session.max_file_bytes);
    if (!bytes && bytes.error().kind == DriveErrorKind::NotFound) return gone(**db, file_id);
    if (!bytes) return std::unexpected(drive_failure(std::move(bytes.error())));
    // On a mismatch these bytes are dropped and everything is read again: if the mirror holds
    // checksum A and Drive now holds B, the fresh record says B and the second download is checked
    // against B.
    if (md5_hex(*bytes) == *(*mirrored)->md5) {
      return std::optional<Downloaded>(Downloaded{std::move(*bytes), drive_file_from_mirror(**mirrored)});
    }
  }

  auto file = google_drive::get_drive_file(**client, file_id);
  if (!file && file.error().kind == DriveErrorKind::NotFound) return gone(**db, file_id);
  if (!file) return std::unexpected(drive_failure(std::move(file.error())));
  // Checked before the upsert, so that a reply about another item never reaches the mirror.
  if (file->id != file_id) {
    return std::unexpected(SyncError::other("Drive answered with another item than the one asked for"));
  }
  // Stored before the trash check below, so that the mirror learns of a trashed file even though
  // nothing is downloaded.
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
