#pragma once
// The one record through which the sync worker tells the UI what synchronisation is doing.
// The worker thread is the only writer; every write is one named status operation that
// locks, changes a few fields, unlocks and then, when it changed anything, asks the UI for a
// repaint. The UI reads under the same lock and copies what it draws before releasing it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "sync/db/records.h"
#include "sync/engine/messages.h"

namespace qmrx::sync {

class SyncDatabase;

enum class SyncState : std::uint8_t {
  LocalOnly,
  SigningIn,
  Connected,
  Syncing,
  Synced,
  Offline,
  Paused,
  Conflict,
  AuthRequired,
  Error,
  NeedsConfirmation,
};

// The numbers of a pass that stopped before deleting many notes.
struct LargeDeletion {
  std::uint64_t deletions = 0;
  std::uint64_t total = 0;
  DeletionDoubt doubt = DeletionDoubt::None;
  bool operator==(const LargeDeletion&) const = default;
};

// The newest sync-log rows the status keeps.
inline constexpr std::int64_t kStatusLogRows = 100;

struct SyncStatus {
  SyncState state = SyncState::LocalOnly;
  std::optional<std::string> account_email;
  // RFC 3339 UTC, as the sync database stores it.
  std::optional<std::string> last_sync_at;
  std::uint64_t pending_count = 0;
  // Newest first.
  std::vector<ConflictRecord> open_conflicts;
  // Already in the user's language.
  std::optional<std::string> last_error;
  std::optional<LargeDeletion> large_deletion;
  // Newest first, at most kStatusLogRows.
  std::vector<SyncLogLine> recent_log;
  bool oauth_configured = false;
  bool credential_store_available = false;
  // Why the worker could not be started (an error text); none once it has started.
  std::optional<std::string> start_error;
  // Raised once per successful pass that changed files in the notes folder.
  std::uint64_t local_change_counter = 0;
  // Raised by every pass that stops to wait for the user's permission to delete, so the
  // window asks again after each such stop, however quickly the pass ran.
  std::uint64_t confirmation_requests = 0;

  SyncStatus clone() const { return *this; }
  bool operator==(const SyncStatus&) const = default;
};

// The record with its lock, shared (reference counted) by the application and the worker.
class SharedSyncStatus {
 public:
  SharedSyncStatus() = default;
  explicit SharedSyncStatus(SyncStatus initial) : status_(std::move(initial)) {}

  // A full copy taken under the lock.
  SyncStatus clone() const {
    std::lock_guard lock(mutex_);
    return status_.clone();
  }
  SyncState state() const {
    std::lock_guard lock(mutex_);
    return status_.state;
  }
  // Runs `f` on the record under the lock; `f` must only copy what it needs.
  template <class F>
  decltype(auto) read(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(static_cast<const SyncStatus&>(status_));
  }
  template <class F>
  void write(F&& f) {
    std::lock_guard lock(mutex_);
    std::forward<F>(f)(status_);
  }

 private:
  mutable std::mutex mutex_;
  SyncStatus status_;
};

using SyncStatusPtr = std::shared_ptr<SharedSyncStatus>;

// Asks the UI for a new frame soon; callable from any thread, never blocks.
using RepaintNotifier = std::function<void()>;

// What the worker writes through: the shared record and the repaint notifier.
struct StatusHandle {
  SyncStatusPtr status;
  RepaintNotifier repaint;
};

// The frame of every write: lock, change, unlock, then request the repaint, but only when
// the record changed: a write that changes nothing shown draws no frame.
template <class F>
void update_status(const StatusHandle& handle, F&& change) {
  bool changed = false;
  handle.status->write([&](SyncStatus& s) {
    const SyncStatus before = s;
    std::forward<F>(change)(s);
    changed = !(s == before);
  });
  if (changed && handle.repaint) handle.repaint();
}

void status_start(const StatusHandle& handle, bool oauth_configured, bool credential_store_available);
// Written by the application when the worker could not be started: nothing else writes.
void status_start_failed(const StatusHandle& handle, std::string error_text);
void status_connected(const StatusHandle& handle);
void status_pending_count(const StatusHandle& handle, std::uint64_t count);
void status_deletion_allowed(const StatusHandle& handle);
// Conflict becomes Synced when no open conflict remains; nothing else changes.
void status_conflict_resolved(const StatusHandle& handle, bool open_conflicts_remain);
// The no-OAuth-client text as the error line; the state stays.
void status_sign_in_error(const StatusHandle& handle, Language language);
void status_signed_in(const StatusHandle& handle, std::string account_email,
                      const std::optional<std::string>& credential_store_error, Language language);
// A cancelled sign-in leaves the error line as it is.
void status_sign_in_failed(const StatusHandle& handle, SyncState shown, SignInErrorTag error,
                           std::string_view error_text, Language language);
void status_signing_in(const StatusHandle& handle);
void status_pass_succeeded(const StatusHandle& handle, bool open_conflicts_remain);
// `error_message` is the sync-error message of the failure in the user's language.
void status_pass_failed(const StatusHandle& handle, SyncState shown, std::uint64_t pending_count,
                        std::optional<LargeDeletion> large_deletion, std::string error_message);
void status_pass_done(const StatusHandle& handle, std::uint64_t pending_count, std::uint64_t failed_items,
                      Language language, bool local_files_changed);
void status_signed_out(const StatusHandle& handle);
// Account, last sync time, open conflicts and log rows read again from the database
// (outside the lock). Without a database nothing changes and no repaint is requested;
// without a Drive session no account is shown.
void refresh_status_from_database(const StatusHandle& handle, SyncDatabase* db, bool has_session);
// Paused only when paused and signed in; otherwise no lock and no repaint.
void show_paused_state(const StatusHandle& handle, bool paused, bool has_session);

}  // namespace qmrx::sync
