#include "sync/worker/worker.h"

#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/pass/plan_preparation.h"
#include "sync/pass/sync_pass.h"
#include "util/utf8.h"

namespace qmrx::sync {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Components of a folder path with empty ones (repeated or trailing "/") dropped; a
// leading root stays distinct from a relative path.
std::vector<std::string_view> folder_components(const std::string& text) {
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

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return folder_components(a.native()) == folder_components(b.native());
}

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

bool timer_armed(const SyncWorker& worker) {
  return worker.next_sync_at && worker.signed_in() && !worker.settings.paused && worker.settings.auto_sync;
}

// The number of local changes not yet in Drive.
SyncResult<std::uint64_t> count_pending_changes(SyncWorker& worker) {
  if (!worker.signed_in()) return std::unexpected(SyncError::other("not signed in"));
  return count_pending_changes(*worker.session);
}

void sign_out(SyncWorker& worker, bool revoke) {
  if (revoke && worker.signed_in()) {
    // Revoking the session's refresh token at Google goes here; a failure is only logged.
  }
  // Deleting the stored refresh token from the credential store goes here (failure ignored).
  worker.unstored_refresh_token.reset();
  worker.session.reset();
  worker.next_sync_at.reset();
  if (SyncDatabase* db = worker.database()) db->log("info", msg_signed_out(worker.settings.language));
  status_signed_out(worker.status);
  refresh_status_from_database(worker.status, worker.database(), worker.signed_in());
}

void resolve_conflict(SyncWorker& worker, std::int64_t id) {
  if (SyncDatabase* db = worker.database()) (void)db->resolve_conflict(id);
  refresh_status_from_database(worker.status, worker.database(), worker.signed_in());
  const bool remaining = worker.status.status->read([](const SyncStatus& s) { return !s.open_conflicts.empty(); });
  status_conflict_resolved(worker.status, remaining);
}

void set_paused(SyncWorker& worker, bool paused) {
  worker.settings.paused = paused;
  if (paused) {
    show_paused_state(worker.status, true, worker.signed_in());
  } else if (worker.signed_in()) {
    status_connected(worker.status);
    worker.next_sync_at = worker.now();
  }
}

void local_changed(SyncWorker& worker) {
  if (!worker.signed_in()) return;
  if (worker.settings.auto_sync) {
    worker.next_sync_at = worker.now() + kLocalChangeDelay;
    return;
  }
  status_pending_count(worker.status, count_pending_changes(worker).value_or(0));
}

}  // namespace

bool oauth_client_configured(const WorkerSettings&) {
  // The worker has no OAuth client code yet, so it never signs in.
  return false;
}

void worker_start(SyncWorker& worker) {
  const bool configured = oauth_client_configured(worker.settings);
  // No credential store is wired in, so a refresh token could not be kept.
  const bool credential_store_available = false;
  status_start(worker.status, configured, credential_store_available);
  // With a configured client, the refresh token stored by the last run restores the
  // session here: status Connected and `next_sync_at` = now for a first pass at once.
  refresh_status_from_database(worker.status, worker.database(), worker.signed_in());
  show_paused_state(worker.status, worker.settings.paused, worker.signed_in());
}

bool worker_sign_in(SyncWorker& worker, CommandReceiver&) {
  if (!oauth_client_configured(worker.settings)) {
    status_sign_in_error(worker.status, worker.settings.language);
    return true;
  }
  // The browser sign-in with a configured client runs here: it reads `commands` while it
  // waits, so that only cancel and shut-down act and the rest is carried out afterwards.
  return true;
}

void apply_settings(SyncWorker& worker, WorkerSettings settings) {
  const bool notes_changed = !same_folder(worker.settings.notes_dir, settings.notes_dir);
  const bool oauth_changed = oauth_settings_differ(worker.settings, settings);
  const bool was_paused = worker.settings.paused;
  worker.settings = std::move(settings);
  const WorkerSettings& now = worker.settings;

  if (notes_changed) {
    if (SyncDatabase* db = worker.database()) {
      (void)db->reset();
      // Stored as text: bytes that are not UTF-8 become U+FFFD.
      (void)db->meta_set(meta_key::notes_dir, utf8::decode_lossy(now.notes_dir.native()));
    }
  }
  if (worker.session) copy_settings_into_session(*worker.session, now);

  const bool configured = oauth_client_configured(now);
  update_status(worker.status, [&](SyncStatus& s) { s.oauth_configured = configured; });

  if (oauth_changed && worker.signed_in()) {
    // Rebuilding the session with the new OAuth client goes here (with the stored refresh
    // token, else `unstored_refresh_token`); without a token the old session stays.
  }

  if (was_paused != now.paused) {
    if (now.paused) {
      show_paused_state(worker.status, true, worker.signed_in());
    } else if (worker.signed_in()) {
      update_status(worker.status, [](SyncStatus& s) { s.state = SyncState::Connected; });
    }
  }
  if (notes_changed || (was_paused && !now.paused)) worker.next_sync_at = worker.now();
}

bool handle_worker_command(SyncWorker& worker, CommandReceiver& commands, WorkerCommand command) {
  return std::visit(
      Overloaded{
          [&](WorkerCommand::SignIn&) { return worker_sign_in(worker, commands); },
          // Outside a sign-in there is nothing to cancel.
          [](WorkerCommand::CancelSignIn&) { return true; },
          [&](WorkerCommand::SignOut& c) {
            sign_out(worker, c.revoke);
            return true;
          },
          [&](WorkerCommand::SyncNow&) {
            if (worker.signed_in()) {
              worker.failures = 0;
              sync_pass(worker);
            }
            return true;
          },
          [&](WorkerCommand::SetPaused& c) {
            set_paused(worker, c.paused);
            return true;
          },
          [&](WorkerCommand::LocalChanged&) {
            local_changed(worker);
            return true;
          },
          [&](WorkerCommand::UpdateSettings& c) {
            apply_settings(worker, std::move(c.settings));
            return true;
          },
          [&](WorkerCommand::AllowDeletion&) {
            worker.allow_deletion = true;
            status_deletion_allowed(worker.status);
            sync_pass(worker);
            return true;
          },
          [&](WorkerCommand::ResolveConflict& c) {
            resolve_conflict(worker, c.id);
            return true;
          },
          [](WorkerCommand::Shutdown&) { return false; },
      },
      command.value);
}

void sync_worker_session(SyncWorker& worker, CommandReceiver& commands) {
  worker_start(worker);
  // When the timer and a command are both ready, neither is preferred.
  std::minstd_rand coin(std::random_device{}());
  for (;;) {
    std::optional<WorkerCommand> command;
    if (timer_armed(worker)) {
      const auto remaining = *worker.next_sync_at - worker.now();
      if (remaining > std::chrono::steady_clock::duration::zero()) {
        command = commands.recv_until(std::chrono::steady_clock::now() + remaining);
        if (!command) {
          if (commands.closed()) return;
          continue;  // the timer is due now; the next iteration takes it
        }
      } else if (coin() & 1u) {
        command = commands.try_recv();
      }
      if (!command) {
        worker.next_sync_at.reset();
        sync_pass(worker);
        continue;
      }
    } else {
      command = commands.recv();
      if (!command) return;
    }
    if (!handle_worker_command(worker, commands, std::move(*command))) return;
  }
}

}  // namespace qmrx::sync
