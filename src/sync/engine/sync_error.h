#pragma once
// The one error type of synchronisation and the counters of one pass. Kinds 0 to 9 carry a
// Drive error unchanged, kind for kind; a large deletion waiting for the user and a local
// failure follow.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "config/settings.h"
#include "sync/google_drive/errors.h"
#include "util/error.h"

namespace qmrx::sync {

enum class SyncErrorKind : std::uint8_t {
  Network = 0,
  Auth = 1,
  RateLimited = 2,
  Server = 3,
  NotFound = 4,
  AlreadyExists = 5,
  Forbidden = 6,
  ChangeTokenExpired = 7,
  Api = 8,
  DriveOther = 9,
  NeedsConfirmation = 10,
  Other = 11,
};

// Why a deletion waits for the user whatever its size: the notes folder does not look like
// the one that was synced (a disk not mounted, a folder made anew at its place).
enum class DeletionDoubt : std::uint8_t {
  None = 0,
  // No tracked note is left in the folder.
  NotesGone = 1,
  // The folder at the notes path is another one than the folder last synced.
  FolderReplaced = 2,
};

struct SyncError {
  SyncErrorKind kind = SyncErrorKind::Other;
  std::uint16_t status = 0;     // Server and Api
  std::string text;             // the kinds that carry a text
  std::uint64_t deletions = 0;  // NeedsConfirmation
  std::uint64_t total = 0;      // NeedsConfirmation
  DeletionDoubt doubt = DeletionDoubt::None;  // NeedsConfirmation

  static SyncError drive(google_drive::DriveError error);
  static SyncError needs_confirmation(std::uint64_t deletions, std::uint64_t total,
                                     DeletionDoubt doubt = DeletionDoubt::None);
  static SyncError other(std::string text);

  bool is_drive() const { return kind <= SyncErrorKind::DriveOther; }
  // The carried Drive error; only for `is_drive()`.
  google_drive::DriveError drive_error() const;
  // Network, Auth, RateLimited and Server end a pass; every other kind fails one item.
  bool ends_pass() const { return kind <= SyncErrorKind::Server; }

  friend bool operator==(const SyncError&, const SyncError&) = default;
};

template <class T>
using SyncResult = std::expected<T, SyncError>;

// Other, with the error's whole chain as its text ("outer: inner: cause").
SyncError sync_error_from_display(const Error& error);
// Other, "database / 資料庫: {}", for a failed BEGIN or COMMIT.
SyncError sync_error_from_database(const Error& error);

// The text the user sees, Traditional Chinese for zh.
std::string sync_error_message(config::Language language, const SyncError& error);

// The counters of one pass, lent to the applier.
struct SyncStats {
  // Relative paths of local items created, written, moved or removed, in order.
  std::vector<std::string> changed_paths;
  // The distinct plan warnings of every cycle ("{} is too large to sync"), first seen first.
  std::vector<std::string> warnings;
  std::uint64_t uploaded = 0;
  std::uint64_t downloaded = 0;
  std::uint64_t moved = 0;
  std::uint64_t deleted_local = 0;
  std::uint64_t deleted_remote = 0;
  std::uint64_t conflicts = 0;
  // Plan items that failed without ending the pass; written only by the pass.
  std::uint64_t failed = 0;
};

}  // namespace qmrx::sync
