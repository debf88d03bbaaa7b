#pragma once
// The sync worker's state and its loop. Everything here runs on the worker thread only;
// the UI reaches it through commands (worker_command.h) and reads `SyncStatus`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/credential_store.h"
#include "sync/db/database.h"
#include "sync/engine/drive_session.h"
#include "sync/engine/status.h"
#include "sync/google_drive/auth.h"
#include "sync/google_drive/http_client.h"
#include "sync/google_drive/token_manager.h"
#include "sync/worker/worker_command.h"
#include "sync/worker/worker_settings.h"
#include "util/channel.h"
#include "util/time.h"

namespace qmrx::sync {

using CommandReceiver = Channel<WorkerCommand>;

// The delay from a local change to the next automatic pass.
inline constexpr std::chrono::seconds kLocalChangeDelay{3};

struct SyncWorker {
  std::filesystem::path db_path;
  WorkerSettings settings;
  // Present exactly while signed in.
  std::optional<DriveSession> session;
  // The account's refresh token when the credential store refused it at sign-in.
  std::optional<std::string> unstored_refresh_token;
  // The next automatic pass; waited for only while signed in, not paused and auto-syncing.
  std::optional<SteadyTime> next_sync_at;
  // The worker's own connection; absent for the whole run when opening it failed.
  std::optional<SyncDatabase> db;
  FileLock file_lock;
  StatusHandle status;
  // Carries every Drive request, token request, code exchange and revocation.
  std::shared_ptr<google_drive::HttpClient> http;
  // Where the refresh token is kept; none counts as a store that does not answer.
  platform::CredentialStore* credentials = nullptr;
  // The browser, the wait limit and the clock of the browser sign-in.
  google_drive::SignInOptions sign_in_options;
  // Consecutive failed passes.
  std::uint32_t failures = 0;
  // One-shot permission for a large deletion, taken by the next pass that runs.
  bool allow_deletion = false;
  const Clock* clock = &real_clock();

  SyncDatabase* database() { return db ? &*db : nullptr; }
  bool signed_in() const { return session.has_value(); }
  SteadyTime now() const { return clock->steady_now(); }
};

// Whether the settings (or the environment) name an OAuth client the worker can sign in with.
bool oauth_client_configured(const WorkerSettings& settings);

// A new session from a refresh token replaces the worker's; its token manager, or null when
// no OAuth client is configured or the session's database connection cannot be opened
// (then the state is Error and the previous session stays).
std::shared_ptr<google_drive::TokenManager> build_drive_session(SyncWorker& worker, const std::string& refresh_token);

// Signs out: optional revocation, the stored token deleted, the session dropped.
void sign_out(SyncWorker& worker, bool revoke);

// Makes sure the sync state belongs to the current notes folder: when the folder stored in
// the database differs from the settings' (it can change while the program is closed), the
// sync state is reset. False, with the state Error and the reason shown, when that fails.
bool sync_state_matches_notes_folder(SyncWorker& worker);

// A pass, but never one against the sync state of another notes folder.
void run_sync_pass(SyncWorker& worker);

// The start of the loop: status flags and state, the stored account when there is one,
// then the status read from the database and the paused state.
void worker_start(SyncWorker& worker);

// Carries out one command; false when the worker must end.
bool handle_worker_command(SyncWorker& worker, CommandReceiver& commands, WorkerCommand command);

// Runs until `Shutdown`, a closed channel or a command that ends the worker. Waits for the
// next command or, while the timer is armed, for `next_sync_at`, whichever comes first.
void sync_worker_session(SyncWorker& worker, CommandReceiver& commands);

// Brings the worker, its session and the sync database in line with new settings.
void apply_settings(SyncWorker& worker, WorkerSettings settings);

// The sign-in step; false when the worker must end.
bool worker_sign_in(SyncWorker& worker, CommandReceiver& commands);

}  // namespace qmrx::sync
