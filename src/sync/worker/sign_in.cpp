// The browser sign-in on the worker thread, with the account change it may bring.

#include <utility>
#include <vector>

#include "sync/google_drive/about.h"
#include "sync/google_drive/oauth_config.h"
#include "sync/worker/worker.h"
#include "sync/worker/worker_notices.h"
#include "util/log.h"

namespace qmrx::sync {
namespace {

struct BrowserWait {
  std::expected<google_drive::TokenResponse, google_drive::SignInError> result;
  std::vector<WorkerCommand> deferred;
  bool stop = false;
};

// The browser sign-in while the channel is read: cancel ends the wait, shut-down or a
// closed channel ends it and the worker, everything else waits for the sign-in's end.
BrowserWait wait_for_browser(SyncWorker& worker, CommandReceiver& commands, const google_drive::OAuthConfig& config) {
  BrowserWait wait;
  const google_drive::CancelSignal cancel{commands.wait_fd(), [&] {
                                            while (auto command = commands.try_recv()) {
                                              if (command->is<WorkerCommand::CancelSignIn>()) return true;
                                              if (command->is<WorkerCommand::Shutdown>()) {
                                                wait.stop = true;
                                                return true;
                                              }
                                              wait.deferred.push_back(std::move(*command));
                                            }
                                            if (commands.closed()) wait.stop = true;
                                            return wait.stop;
                                          }};
  wait.result = google_drive::loopback_sign_in(config, *worker.http, cancel, worker.sign_in_options);
  return wait;
}

// The account e-mail of the new session, or the query's error.
google_drive::DriveResult<std::string> account_email(const DriveSession& session) {
  auto about = google_drive::drive_about(*session.client);
  if (!about) return std::unexpected(std::move(about.error()));
  return std::move(about->user.emailAddress);
}

std::optional<std::string> stored_account(SyncWorker& worker) {
  SyncDatabase* db = worker.database();
  if (!db) return std::nullopt;
  auto stored = db->meta_get(meta_key::account_email);
  if (!stored || !*stored || (*stored)->empty()) return std::nullopt;
  return **stored;
}

// Resets the sync state when the database belongs to another account, then records this one.
void take_over_database(SyncWorker& worker, const std::string& email) {
  SyncDatabase* db = worker.database();
  if (!db || email.empty()) return;
  if (const auto previous = stored_account(worker); previous && *previous != email) {
    (void)db->reset();
    worker.allow_deletion = false;
    db->log("info", msg_account_changed(worker.settings.language, *previous, email));
  }
  (void)db->meta_set(meta_key::account_email, email);
}

}  // namespace

bool worker_sign_in(SyncWorker& worker, CommandReceiver& commands) {
  const Language language = worker.settings.language;
  const auto config = google_drive::oauth_config(worker.settings);
  if (!config) {
    status_sign_in_error(worker.status, language);
    return true;
  }
  if (!worker.http) worker.http = std::make_shared<google_drive::HttpClient>();
  const SyncState previous_state = worker.status.status->state();
  status_signing_in(worker.status);

  BrowserWait wait = wait_for_browser(worker, commands, *config);
  if (wait.stop) return false;

  if (!wait.result) {
    const auto& error = wait.result.error();
    status_sign_in_failed(worker.status, previous_state, static_cast<SignInErrorTag>(error.kind), error.text,
                          language);
  } else {
    const google_drive::TokenResponse& tokens = *wait.result;
    const std::string refresh_token = tokens.refresh_token.value_or(std::string());
    const bool had_state = worker.signed_in() || stored_account(worker).has_value();
    std::optional<DriveSession> previous_session = std::move(worker.session);
    worker.session.reset();

    if (auto manager = build_drive_session(worker, refresh_token)) {
      manager->set_access_token(tokens.access_token, tokens.expires_in);
      auto email = account_email(*worker.session);
      if (!email) log::get(log::target::worker)->warn("about.get failed: {}", email.error().to_string());

      if (!email && had_state) {
        // Unknown account against another account's sync state: nothing is installed, and
        // the account signed in before (if any) stays.
        worker.session = std::move(previous_session);
        const std::string message = msg_account_unconfirmed(language, email.error().to_string());
        update_status(worker.status, [&](SyncStatus& s) {
          s.state = previous_state;
          s.last_error = message;
        });
      } else {
        const std::string address = email.value_or(std::string());
        take_over_database(worker, address);
        // A fresh session after a possible reset, with the sign-in's access token.
        (void)build_drive_session(worker, refresh_token);
        if (worker.session) worker.session->tokens->set_access_token(tokens.access_token, tokens.expires_in);

        std::optional<std::string> store_error;
        const auto stored = worker.credentials ? worker.credentials->store_refresh_token(refresh_token)
                                               : platform::CredentialResult(std::unexpected("no credential store"));
        if (stored) {
          worker.unstored_refresh_token.reset();
        } else {
          store_error = stored.error();
          worker.unstored_refresh_token = refresh_token;
        }
        log::get(log::target::worker)->info("signed in to Google");
        status_signed_in(worker.status, address, store_error, language);
        refresh_status_from_database(worker.status, worker.database(), worker.signed_in());
        // Signed in while paused shows Paused, not Connected.
        show_paused_state(worker.status, worker.settings.paused, worker.signed_in());
        worker.next_sync_at = worker.now();
      }
    } else if (!worker.session) {
      // The build set its own error; a failed switch keeps the account signed in before.
      worker.session = std::move(previous_session);
    }
  }

  for (auto& command : wait.deferred) {
    if (!handle_worker_command(worker, commands, std::move(command))) return false;
  }
  return true;
}

}  // namespace qmrx::sync
