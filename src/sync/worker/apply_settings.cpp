// New settings for the worker, and the guard that keeps a pass off the sync state of
// another notes folder.

#include <string_view>
#include <utility>
#include <vector>

#include "sync/google_drive/oauth_config.h"
#include "sync/worker/worker.h"
#include "sync/worker/worker_notices.h"
#include "sync/worker/worker_pass.h"
#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::sync {
namespace {

// Components of a folder path with empty ones (repeated or trailing "/") dropped; a
// leading root stays distinct from a relative path.
std::vector<std::string_view> folder_components(std::string_view text) {
  std::vector<std::string_view> parts;
  if (!text.empty() && text.front() == '/') parts.emplace_back("/");
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts;
}

bool same_folder(std::string_view a, std::string_view b) { return folder_components(a) == folder_components(b); }

bool oauth_settings_differ(const WorkerSettings& a, const WorkerSettings& b) {
  return a.client_id != b.client_id || a.client_secret != b.client_secret || a.scope != b.scope;
}

void copy_settings_into_session(DriveSession& session, const WorkerSettings& settings) {
  session.notes_dir = settings.notes_dir;
  session.trash_dir = settings.trash_dir;
  session.device_name = settings.device_name;
  session.max_file_bytes = settings.max_file_bytes;
  session.language = settings.language;
}

// Stored as text: bytes that are not UTF-8 become U+FFFD.
std::string notes_dir_text(const WorkerSettings& settings) { return utf8::decode_lossy(settings.notes_dir.native()); }

// The worker's own connection, else the session's.
SyncDatabase* state_database(SyncWorker& worker) {
  if (SyncDatabase* db = worker.database()) return db;
  if (worker.session && worker.session->db) return worker.session->db.get();
  return nullptr;
}

// Clears the sync state for the settings' notes folder and records that folder; the folder
// is recorded only once the reset has succeeded, so a failed reset is tried again.
Result<void> reset_for_notes_folder(SyncWorker& worker, SyncDatabase& db) {
  if (auto reset = db.reset(); !reset) return reset;
  worker.allow_deletion = false;
  (void)db.meta_set(meta_key::notes_dir, notes_dir_text(worker.settings));
  return {};
}

}  // namespace

bool oauth_client_configured(const WorkerSettings& settings) {
  return google_drive::oauth_config(settings).has_value();
}

bool sync_state_matches_notes_folder(SyncWorker& worker) {
  SyncDatabase* db = state_database(worker);
  if (!db) return true;
  const std::string current = notes_dir_text(worker.settings);
  auto stored = db->meta_get(meta_key::notes_dir);
  if (stored && !*stored) {
    // A database that never recorded its folder: it belongs to this one from now on.
    (void)db->meta_set(meta_key::notes_dir, current);
    return true;
  }
  if (stored && same_folder(**stored, current)) return true;

  Result<void> reset = stored ? reset_for_notes_folder(worker, *db) : Result<void>(std::unexpected(stored.error()));
  if (reset) {
    log::get(log::target::worker)->info("notes folder changed to {}; sync state reset", current);
    return true;
  }
  const std::string message = msg_notes_folder_reset_failed(worker.settings.language, reset.error().to_string());
  log::get(log::target::worker)->error("{}", message);
  update_status(worker.status, [&](SyncStatus& s) {
    s.state = SyncState::Error;
    s.last_error = message;
  });
  return false;
}

void run_sync_pass(SyncWorker& worker) {
  if (worker.signed_in() && !worker.settings.paused && !sync_state_matches_notes_folder(worker)) return;
  sync_pass(worker);
}

void apply_settings(SyncWorker& worker, WorkerSettings settings) {
  const bool notes_changed = !same_folder(worker.settings.notes_dir.native(), settings.notes_dir.native());
  const bool oauth_changed = oauth_settings_differ(worker.settings, settings);
  const bool was_paused = worker.settings.paused;
  worker.settings = std::move(settings);
  const WorkerSettings& now = worker.settings;

  // A failure is caught again before the next pass, which then refuses to run.
  if (notes_changed) {
    if (SyncDatabase* db = state_database(worker)) (void)reset_for_notes_folder(worker, *db);
  }
  if (worker.session) copy_settings_into_session(*worker.session, now);

  const bool configured = oauth_client_configured(now);
  update_status(worker.status, [&](SyncStatus& s) { s.oauth_configured = configured; });

  if (oauth_changed && worker.signed_in()) {
    std::optional<std::string> token = worker.credentials ? worker.credentials->load_refresh_token() : std::nullopt;
    if (!token) token = worker.unstored_refresh_token;
    if (token) (void)build_drive_session(worker, *token);
  }

  if (was_paused != now.paused) {
    if (now.paused) {
      show_paused_state(worker.status, true, worker.signed_in());
    } else if (worker.signed_in()) {
      status_connected(worker.status);
    }
  }
  if (notes_changed || (was_paused && !now.paused)) worker.next_sync_at = worker.now();
}

}  // namespace qmrx::sync
