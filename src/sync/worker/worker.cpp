/*
 * Drives the sync worker on a single thread: `worker_start` sets up the state, then the loop takes
 * turns between commands from the channel and passes that fall due. The two meet in
 * `next_sync_at`: a resume or a local change moves that deadline, the loop clears it before a
 * pass, and the pass may set the next one. "Sync now" and an allowed deletion run their pass
 * directly instead of going through the timer. A command handler that returns false ends the loop.
 */
#include "sync/worker/worker.h"

#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/pass/plan_preparation.h"
#include "util/allocator.h"
#include "util/log.h"
#include "util/overloaded.h"

namespace qmrx::sync {
namespace {

// A stored deadline alone does not arm the timer: pausing leaves `next_sync_at` in place, and the
// loop then blocks on commands only.
bool timer_armed(const SyncWorker& worker) {
  return worker.next_sync_at && worker.signed_in() && !worker.settings.paused && worker.settings.auto_sync;
}

// The number of local changes not yet in Drive.
SyncResult<std::uint64_t> count_pending_changes(SyncWorker& worker) {
  if (!worker.signed_in()) return std::unexpected(SyncError::other("not signed in"));
  return count_pending_changes(*worker.session);
}

void resolve_conflict(SyncWorker& worker, std::int64_t id) {
  if (SyncDatabase* db = worker.database()) (void)db->resolve_conflict(id);
  // Must come before the read below, so that `remaining` is taken from the refreshed status and
  // not from the list as it was before.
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
    // Due at once, but the loop acts on it only with `auto_sync` on.
    worker.next_sync_at = worker.now();
  }
}

void local_changed(SyncWorker& worker) {
  if (!worker.signed_in()) return;
  if (worker.settings.auto_sync) {
    // Each change replaces the deadline, so a burst ends in one pass: changes at 0, 1 and 2 s give
    // a pass at 5 s.
    worker.next_sync_at = worker.now() + kLocalChangeDelay;
    return;
  }
  status_pending_count(worker.status, count_pending_changes(worker).value_or(0));
}

}  // namespace

void worker_start(SyncWorker& worker) {
  const bool configured = oauth_client_configured(worker.settings);
  bool available = false;
  if (worker.credentials) {
    const auto availability = worker.credentials->availability();
    available = availability.has_value();
    if (!available) log::get(log::target::worker)->warn("no credential store: {}", availability.error());
  }
  status_start(worker.status, configured, available);
  // The notes folder may have changed while the program was closed.
  (void)sync_state_matches_notes_folder(worker);
  // When a step here fails the worker stays signed out, yet the loop still starts, so a later
  // `SignIn` command can be handled.
  if (configured && worker.credentials) {
    if (auto token = worker.credentials->load_refresh_token()) {
      if (build_drive_session(worker, *token)) {
        log::get(log::target::worker)->info("signed in with the stored Google account");
        status_connected(worker.status);
        worker.next_sync_at = worker.now();
      }
    }
  }
  refresh_status_from_database(worker.status, worker.database(), worker.signed_in());
  show_paused_state(worker.status, worker.settings.paused, worker.signed_in());
}

// The visitor has one lambda per alternative and no catch-all, so a new command type does not
// compile until it is handled here. Sign-in is the only handler given the channel.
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
              // A request by the user starts the count of consecutive failures afresh, before the
              // pass can add to it.
              worker.failures = 0;
              run_sync_pass(worker);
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
            run_sync_pass(worker);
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
  keep_freed_pages();
  worker_start(worker);
  // When the timer and a command are both ready, neither is preferred.
  std::minstd_rand coin(std::random_device{}());
  for (;;) {
    std::optional<WorkerCommand> command;
    if (timer_armed(worker)) {
      const auto remaining = *worker.next_sync_at - worker.now();
      if (remaining > std::chrono::steady_clock::duration::zero()) {
        // The channel waits by the real clock while the deadline is in the worker's clock, which
        // may be another one, so only the remaining time is carried over.
        command = commands.recv_until(std::chrono::steady_clock::now() + remaining);
        if (!command) {
          if (commands.closed()) return;
          continue;  // the timer is due now; the next iteration takes it
        }
      } else if (coin() & 1u) {
        // The channel is looked at first on about half of the turns, so a steady stream of
        // commands cannot hold back a due pass for good.
        command = commands.try_recv();
      }
      if (!command) {
        // Cleared before the pass: `pass_succeeded` keeps the earlier of the old and new deadline,
        // so a past one left here would start passes back to back.
        worker.next_sync_at.reset();
        run_sync_pass(worker);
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
