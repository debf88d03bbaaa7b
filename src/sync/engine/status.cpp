/*
 * Turns events of the sync worker into small edits of the shared status record. Each operation
 * prepares its texts and database reads first, then hands update_status a short change that runs
 * under the record's lock and leads to a repaint only if a field really differs afterwards. Fields
 * a change does not name keep their values, so what the user sees is the sum of several
 * operations: one sets the state, another the counts and the error line. The lock is not
 * recursive, so a change must never call another status operation.
 */
#include "sync/engine/status.h"

#include "sync/db/database.h"

namespace qmrx::sync {

void status_start(const StatusHandle& handle, bool oauth_configured, bool credential_store_available) {
  update_status(handle, [&](SyncStatus& s) {
    s.oauth_configured = oauth_configured;
    s.credential_store_available = credential_store_available;
    s.state = SyncState::LocalOnly;
  });
}

void status_connected(const StatusHandle& handle) {
  update_status(handle, [](SyncStatus& s) { s.state = SyncState::Connected; });
}

void status_pending_count(const StatusHandle& handle, std::uint64_t count) {
  update_status(handle, [&](SyncStatus& s) { s.pending_count = count; });
}

// Only the question is withdrawn; the state stays as it was until another operation sets it.
void status_deletion_allowed(const StatusHandle& handle) {
  update_status(handle, [](SyncStatus& s) { s.large_deletion.reset(); });
}

void status_conflict_resolved(const StatusHandle& handle, bool open_conflicts_remain) {
  update_status(handle, [&](SyncStatus& s) {
    // The state is tested under the lock, so a state such as Paused or Syncing is not replaced by
    // Synced just because the last conflict was settled.
    if (s.state == SyncState::Conflict && !open_conflicts_remain) s.state = SyncState::Synced;
  });
}

void status_sign_in_error(const StatusHandle& handle, Language language) {
  std::string text = auth_error_message(language, SignInErrorTag::NotConfigured);
  update_status(handle, [&](SyncStatus& s) { s.last_error = std::move(text); });
}

void status_signed_in(const StatusHandle& handle, std::string account_email,
                      const std::optional<std::string>& credential_store_error, Language language) {
  std::optional<std::string> notice;
  if (credential_store_error) notice = msg_no_credential_store(language, *credential_store_error);
  update_status(handle, [&](SyncStatus& s) {
    s.state = SyncState::Connected;
    s.account_email = std::move(account_email);
    // Without a notice the error line is left alone; status_signing_in already cleared it when the
    // sign-in began.
    if (notice) s.last_error = std::move(notice);
  });
}

void status_sign_in_failed(const StatusHandle& handle, SyncState shown, SignInErrorTag error,
                           std::string_view error_text, Language language) {
  std::optional<std::string> text;
  // An empty `text` means "leave the error line", not "clear it". The state is set to `shown` in
  // either case, so a cancelled sign-in still leaves SigningIn.
  if (error != SignInErrorTag::Cancelled) text = auth_error_message(language, error, error_text);
  update_status(handle, [&](SyncStatus& s) {
    s.state = shown;
    if (text) s.last_error = std::move(text);
  });
}

void status_signing_in(const StatusHandle& handle) {
  update_status(handle, [](SyncStatus& s) {
    s.state = SyncState::SigningIn;
    s.last_error.reset();
  });
}

// Sets the state alone; the error line, the pending count and the deletion question are settled by
// status_pass_done.
void status_pass_succeeded(const StatusHandle& handle, bool open_conflicts_remain) {
  update_status(handle, [&](SyncStatus& s) {
    s.state = open_conflicts_remain ? SyncState::Conflict : SyncState::Synced;
  });
}

void status_pass_failed(const StatusHandle& handle, SyncState shown, std::uint64_t pending_count,
                        std::optional<LargeDeletion> large_deletion, std::string error_message) {
  update_status(handle, [&](SyncStatus& s) {
    s.state = shown;
    s.pending_count = pending_count;
    // Assigned even when empty, so a failure of another kind also removes the question left by an
    // earlier pass.
    s.large_deletion = large_deletion;
    s.last_error = std::move(error_message);
  });
}

void status_pass_done(const StatusHandle& handle, std::uint64_t pending_count, std::uint64_t failed_items,
                      Language language, bool local_files_changed) {
  std::optional<std::string> error;
  if (failed_items > 0) error = msg_items_not_synced(language, failed_items);
  update_status(handle, [&](SyncStatus& s) {
    s.pending_count = pending_count;
    // With no failed items `error` is empty, and this assignment clears the message of an earlier
    // pass.
    s.last_error = std::move(error);
    s.large_deletion.reset();
    if (local_files_changed) ++s.local_change_counter;
  });
}

void status_signed_out(const StatusHandle& handle) {
  update_status(handle, [](SyncStatus& s) {
    s.state = SyncState::LocalOnly;
    s.account_email.reset();
    s.pending_count = 0;
    s.last_error.reset();
    s.large_deletion.reset();
  });
}

void refresh_status_from_database(const StatusHandle& handle, SyncDatabase* db, bool has_session) {
  if (db == nullptr) return;
  // Failed reads count as absent or empty: the status shows what could be read.
  auto meta = [&](std::string_view key) -> std::optional<std::string> {
    // The result has two layers: the outer one says whether the read worked, the inner one whether
    // the key has a value. A failed read and a missing key both end as an empty optional.
    auto value = db->meta_get(key);
    return value ? std::move(*value) : std::nullopt;
  };
  std::optional<std::string> email = meta(meta_key::account_email);
  std::optional<std::string> last_sync = meta(meta_key::last_sync_at);
  auto conflicts = db->open_conflicts();
  auto log = db->recent_log(kStatusLogRows);

  update_status(handle, [&](SyncStatus& s) {
    // The stored email can outlast the session, so it is shown only while there is one.
    s.account_email = has_session ? std::move(email) : std::nullopt;
    s.last_sync_at = std::move(last_sync);
    s.open_conflicts = conflicts ? std::move(*conflicts) : std::vector<ConflictRecord>{};
    s.recent_log = log ? std::move(*log) : std::vector<SyncLogLine>{};
  });
}

void show_paused_state(const StatusHandle& handle, bool paused, bool has_session) {
  if (!paused || !has_session) return;
  // Replaces whatever state is shown, so it has to come after the operations that set the state; a
  // later one would hide the pause again.
  update_status(handle, [](SyncStatus& s) { s.state = SyncState::Paused; });
}

}  // namespace qmrx::sync
