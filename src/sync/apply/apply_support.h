#pragma once
// What every branch of the applier shares beside the engine services: the session's
// database and client checked, Drive ids checked, transactions and error conversion.

#include <optional>
#include <string>
#include <string_view>

#include "sync/db/records.h"
#include "sync/db/write_transaction.h"
#include "sync/engine/drive_session.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/sync_error.h"
#include "sync/google_drive/records.h"
#include "sync/plan/content_hashes.h"

namespace qmrx::sync::applier {

// True only when both are present and the bytes' SHA-256 is the expected text.
bool sha256_matches(const std::optional<std::string>& bytes, const std::optional<std::string>& expected);

// The session's database; a session without one is a local failure, not a crash.
SyncResult<SyncDatabase*> session_db(DriveSession& session);
SyncResult<const google_drive::DriveClient*> session_client(DriveSession& session);

// Drive ids reach request paths and rows only in the form Drive gives them.
SyncResult<void> check_drive_id(std::string_view id);

// Runs `body` (database statements returning Result<void>; it may run more than once) in
// one write transaction that waits out another connection's write; a failed statement
// becomes Other with its text, a failed BEGIN or COMMIT the database error.
template <class Body>
SyncResult<void> in_transaction(SyncDatabase& db, Body&& body) {
  auto done = write_transaction(db, std::forward<Body>(body));
  if (!done) {
    return std::unexpected(done.error().in_body ? sync_error_from_display(done.error().error)
                                                : sync_error_from_database(done.error().error));
  }
  return {};
}

inline SyncError drive_failure(google_drive::DriveError error) { return SyncError::drive(std::move(error)); }

}  // namespace qmrx::sync::applier
