/*
 * Small checks that turn a missing database, a missing client or a malformed Drive id into a
 * SyncError the caller can pass on.
 */
#include "sync/apply/apply_support.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "notes/paths.h"
#include "sync/db/sqlite_statement.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "util/hash.h"
#include "util/log.h"

namespace qmrx::sync::applier {

// The pointer is borrowed: the session keeps ownership, so it must not outlive the session's
// database.
SyncResult<SyncDatabase*> session_db(DriveSession& session) {
  if (!session.db) return std::unexpected(SyncError::other("the sync database is not open"));
  return session.db.get();
}

SyncResult<const google_drive::DriveClient*> session_client(DriveSession& session) {
  if (!session.client) return std::unexpected(SyncError::other("not signed in to Google Drive"));
  return session.client.get();
}

SyncResult<void> check_drive_id(std::string_view id) {
  if (!google_drive::is_valid_drive_id(id)) {
    return std::unexpected(SyncError::other(fmt::format("invalid Drive id: {}", id)));
  }
  return {};
}

// Two missing values do not match. The comparison is of text, so the expected digest must be
// written as sha256_hex writes it.
bool sha256_matches(const std::optional<std::string>& bytes, const std::optional<std::string>& expected) {
  return bytes && expected && sha256_hex(*bytes) == *expected;
}

}  // namespace qmrx::sync::applier
