/*
 * Builds the error values that synchronisation passes around and turns them into text for the
 * user. The factories fill just the fields their kind uses and leave the others at their defaults,
 * and sync_error_message picks a wording by kind, rebuilding the Drive error when it needs one.
 */
#include "sync/engine/sync_error.h"

#include <utility>

#include "sync/engine/messages.h"

namespace qmrx::sync {

SyncError SyncError::drive(google_drive::DriveError error) {
  SyncError result;
  // The cast relies on both enums numbering the Drive kinds alike, so a new kind must be added to
  // both at the same value.
  result.kind = static_cast<SyncErrorKind>(error.kind);
  result.status = error.status;
  result.text = std::move(error.text);
  return result;
}

SyncError SyncError::needs_confirmation(std::uint64_t deletions, std::uint64_t total, DeletionDoubt doubt) {
  SyncError result;
  result.kind = SyncErrorKind::NeedsConfirmation;
  result.deletions = deletions;
  result.total = total;
  result.doubt = doubt;
  return result;
}

SyncError SyncError::other(std::string text) {
  SyncError result;
  result.kind = SyncErrorKind::Other;
  result.text = std::move(text);
  return result;
}

google_drive::DriveError SyncError::drive_error() const {
  return {static_cast<google_drive::DriveErrorKind>(kind), status, text};
}

SyncError sync_error_from_display(const Error& error) { return SyncError::other(error.to_string()); }

SyncError sync_error_from_database(const Error& error) {
  return SyncError::other("database / 資料庫: " + error.to_string());
}

std::string sync_error_message(config::Language language, const SyncError& error) {
  switch (error.kind) {
    case SyncErrorKind::NeedsConfirmation:
      return msg_needs_confirmation(language, error.deletions, error.total, error.doubt);
    case SyncErrorKind::Other:
      return msg_local_error(language, error.text);
    default:
      return drive_error_message(language, error.drive_error());
  }
}

}  // namespace qmrx::sync
