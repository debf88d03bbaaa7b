// Signing out: the optional revocation at Google, the stored token, the session.

#include "sync/google_drive/revoke.h"
#include "sync/worker/worker.h"
#include "sync/worker/worker_notices.h"
#include "util/log.h"

namespace qmrx::sync {

void sign_out(SyncWorker& worker, bool revoke) {
  const auto logger = log::get(log::target::worker);
  if (revoke && worker.session && worker.session->tokens && worker.http) {
    // A copy taken under the manager's lock; the lock is not held across the request.
    const std::string token = worker.session->tokens->refresh_token();
    const auto revoked = google_drive::revoke_token(*worker.http, worker.session->tokens->config(), token);
    if (!revoked) logger->warn("revoke failed: {}", revoked.error().to_string());
  }

  std::optional<std::string> delete_error;
  if (worker.credentials) {
    if (auto deleted = worker.credentials->delete_refresh_token(); !deleted) delete_error = deleted.error();
  }
  if (delete_error) logger->error("could not delete the stored refresh token: {}", *delete_error);

  worker.unstored_refresh_token.reset();
  worker.session.reset();
  worker.next_sync_at.reset();
  // A permission given for the signed-out account must not carry over to the next one.
  worker.allow_deletion = false;
  if (SyncDatabase* db = worker.database()) db->log("info", msg_signed_out(worker.settings.language));
  status_signed_out(worker.status);
  refresh_status_from_database(worker.status, worker.database(), worker.signed_in());
  if (delete_error) {
    // Otherwise the next start would quietly sign the account in again.
    const std::string message = msg_token_not_deleted(worker.settings.language, *delete_error);
    update_status(worker.status, [&](SyncStatus& s) { s.last_error = message; });
  }
}

}  // namespace qmrx::sync
