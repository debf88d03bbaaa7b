/*
 * Runs one sync pass and turns its result into the shown status and the time of the next pass.
 * `sync_pass` hands the result to `pass_failed` or `pass_succeeded`; both refresh the status from
 * the database and, with automatic sync on, can set `next_sync_at` for the worker's loop. The
 * failure count they keep feeds the choice of the next retry.
 */
#include "sync/worker/worker_pass.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "sync/engine/engine_services.h"
#include "sync/engine/messages.h"
#include "sync/pass/pass_outcome.h"
#include "sync/pass/plan_preparation.h"
#include "sync/pass/sync_pass.h"
#include "util/log.h"

namespace qmrx::sync {
namespace {

void pass_failed(SyncWorker& worker, const SyncError& error) {
  const Language language = worker.settings.language;
  std::uint64_t pending = 0;
  if (worker.session) pending = count_pending_changes(*worker.session).value_or(0);
  // Judged with the failures before this one: the first failure in a row passes 0, the second 1.
  const PassFailureOutcome outcome = pass_failure_outcome(error, worker.failures, worker.settings.interval);
  const std::string message = sync_error_message(language, error);
  if (outcome.log_line) {
    if (SyncDatabase* db = worker.database()) db->log("error", message);
  }
  std::optional<LargeDeletion> large;
  if (error.kind == SyncErrorKind::NeedsConfirmation) {
    large = LargeDeletion{error.deletions, error.total, error.doubt};
    // Sync waits on the user from here: whoever reads the program's output sees why.
    log::get(log::target::worker)->warn("{}", message);
  }
  status_pass_failed(worker.status, outcome.state, pending, large, message);
  refresh_status_from_database(worker.status, worker.database(), worker.signed_in());
  // With automatic sync off, a failure is neither counted nor retried.
  if (outcome.retry && worker.settings.auto_sync) {
    ++worker.failures;
    worker.next_sync_at = worker.now() + *outcome.retry;
  }
}

void pass_succeeded(SyncWorker& worker, const PassResult& result) {
  const SyncStats& stats = result.stats;
  worker.failures = 0;
  // Counted only when something may wait: a failed item, or cycles that ran out.
  std::uint64_t pending = 0;
  if (stats.failed > 0 || result.cycles_exhausted) pending = count_pending_changes(*worker.session).value_or(0);
  status_pass_done(worker.status, pending, stats.failed, worker.settings.language, !stats.changed_paths.empty());
  refresh_status_from_database(worker.status, worker.database(), worker.signed_in());
  const bool conflicts = worker.status.status->read([](const SyncStatus& s) { return !s.open_conflicts.empty(); });
  status_pass_succeeded(worker.status, conflicts);
  if (worker.settings.auto_sync) {
    const SteadyTime candidate = worker.now() + worker.settings.interval;
    // An earlier deadline wins: if a local change is due in 2 s and the interval is 5 minutes, the
    // next pass stays 2 s away.
    worker.next_sync_at = worker.next_sync_at ? std::min(*worker.next_sync_at, candidate) : candidate;
  }
}

}  // namespace

void sync_pass(SyncWorker& worker, const ApplyFn& apply) {
  // A session without its database connection or Drive client cannot run a pass.
  if (!worker.session || !worker.session->db || !worker.session->client || worker.settings.paused) return;
  update_status(worker.status, [](SyncStatus& s) { s.state = SyncState::Syncing; });
  // Taken only after the early return, so a skipped pass leaves the permission in place, while a
  // pass that runs uses it up even if it fails.
  const bool deletion_allowed = std::exchange(worker.allow_deletion, false);
  auto result = run_pass(*worker.session, deletion_allowed, apply);
  if (!result) {
    pass_failed(worker, result.error());
  } else {
    pass_succeeded(worker, *result);
  }
}

void sync_pass(SyncWorker& worker) { sync_pass(worker, apply_action); }

}  // namespace qmrx::sync
