// Building the signed-in session from a refresh token.

#include <utility>

#include "sync/google_drive/oauth_config.h"
#include "sync/worker/worker.h"
#include "util/log.h"

namespace qmrx::sync {
namespace {

// Given to the Drive client only; the token manager is built without it.
const google_drive::RetryPolicy kSessionRetryPolicy{
    .base_delay = std::chrono::seconds(1),
    .max_delay = std::chrono::seconds(32),
    .request_timeout = std::chrono::seconds(60),
    .max_attempts = 5,
};

// Runs inside a token refresh while the token manager holds its lock, so it must never
// call back into the manager: it only hands the token to the credential store.
google_drive::TokenRotationCallback store_rotated_token(platform::CredentialStore* credentials) {
  // The raw pointer is captured by value, so the credential store must outlive the token manager
  // that holds this callback.
  return [credentials](const std::string& token) {
    const auto stored = credentials ? credentials->store_refresh_token(token)
                                    : platform::CredentialResult(std::unexpected("no credential store"));
    // A failed store is only logged and the callback returns normally.
    if (!stored) log::get(log::target::worker)->warn("could not store rotated refresh token: {}", stored.error());
  };
}

}  // namespace

// Returns the new session's token manager, or null when there is no OAuth configuration or the
// database does not open; only the latter sets an error status. Either way `worker.session` stays
// as it was, which lets sign-in put the former session back.
std::shared_ptr<google_drive::TokenManager> build_drive_session(SyncWorker& worker, const std::string& refresh_token) {
  auto config = google_drive::oauth_config(worker.settings);
  if (!config) return nullptr;
  // Made once and kept on the worker, so the token manager, the Drive client and later sessions
  // share it.
  if (!worker.http) worker.http = std::make_shared<google_drive::HttpClient>();

  auto tokens = std::make_shared<google_drive::TokenManager>(std::move(*config), worker.http, refresh_token,
                                                             store_rotated_token(worker.credentials), *worker.clock);
  auto client = std::make_shared<google_drive::DriveClient>(worker.http, google_drive::google_endpoints().api_base,
                                                            tokens, kSessionRetryPolicy);

  // Opened before the session is touched, so a failure leaves nothing half replaced. A former
  // session may still hold its own connection at this moment.
  auto db = SyncDatabase::open(worker.db_path, *worker.clock);
  if (!db) {
    const std::string message = msg_sync_database_error(worker.settings.language, db.error().to_string());
    update_status(worker.status, [&](SyncStatus& s) {
      s.state = SyncState::Error;
      s.last_error = message;
    });
    return nullptr;
  }

  DriveSession session;
  session.notes_dir = worker.settings.notes_dir;
  session.trash_dir = worker.settings.trash_dir;
  session.device_name = worker.settings.device_name;
  session.max_file_bytes = worker.settings.max_file_bytes;
  session.language = worker.settings.language;
  session.client = std::move(client);
  // Copied, not moved: the same manager is returned below for the caller to set an access token
  // on.
  session.tokens = tokens;
  session.db = std::make_unique<SyncDatabase>(std::move(*db));
  session.file_lock = worker.file_lock;
  // Destroys any former session along with its database, so a pointer taken from that session must
  // not be used afterwards.
  worker.session = std::move(session);
  return tokens;
}

}  // namespace qmrx::sync
