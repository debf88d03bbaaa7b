#pragma once
// The sync database "sync.db": one open connection with one operation per statement or
// small fixed group of statements. Several connections to the one file live side by side
// (the move journal's, the worker's, the Drive session's); they meet only in SQLite,
// through its write-ahead log and a 10-second busy time-out.
//
// Operations run inside whatever transaction the caller has open on this connection
// (`transaction()`); only the migration, the journal replay and rebase and the reset open
// their own.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/db/records.h"
#include "sync/db/sqlite_connection.h"
#include "sync/db/sqlite_transaction.h"
#include "util/error.h"
#include "util/time.h"

namespace qmrx::sync {

inline constexpr std::int64_t kSchemaVersion = 1;
inline constexpr int kBusyTimeoutMs = 10000;
// The sync log keeps this many of its newest lines.
inline constexpr std::int64_t kSyncLogCap = 500;

// The current UTC time as "2026-03-01T08:05:09Z" (whole seconds, cut off).
std::string now_rfc3339();
std::string now_rfc3339(const Clock& clock);

// "sync.db schema v{stored} is newer than this app (v{newest}); please update Quillmarrowex".
Error schema_too_new_error(std::int64_t stored, std::int64_t newest);

class EntryPathIndex;
class PlanRows;

class SyncDatabase {
 public:
  // Opens or creates the file (and its folder), configures the connection and brings the
  // schema to version 1. Every failure carries the context "opening {path}"; a file that
  // is not a database or has a newer schema is left untouched.
  static Result<SyncDatabase> open(const std::filesystem::path& path);
  // The same with the clock that timestamps every row written; it must outlive the
  // database.
  static Result<SyncDatabase> open(const std::filesystem::path& path, const Clock& clock);

  SyncDatabase(SyncDatabase&&) noexcept;
  SyncDatabase& operator=(SyncDatabase&&) noexcept;
  ~SyncDatabase();

  // The connection, for callers that run their own statements on it (the engine's two
  // entry look-ups; see `Entry::from_row`).
  SqliteConnection& connection() { return connection_; }
  // A "BEGIN DEFERRED" transaction on this connection, rolled back unless committed.
  Result<SqliteTransaction> transaction() { return SqliteTransaction::begin(connection_); }
  // The current time in the database's timestamp form, from this database's clock.
  std::string now() const { return now_rfc3339(*clock_); }
  // The same clock for the other times a pass writes (a conflict copy's name).
  const Clock& clock() const { return *clock_; }

  // Brings the schema to the newest version; called by `open`.
  Result<void> migrate();

  // Entries.
  Result<std::vector<Entry>> all_entries();
  Result<std::optional<Entry>> entry_by_uid(std::string_view uid);
  Result<std::optional<Entry>> entry_by_remote_id(std::string_view remote_id);
  // The first entry (in table order) whose path equals `path` letter case ignored;
  // rows whose stored path was refused never match.
  Result<std::optional<Entry>> entry_by_local_path(std::string_view path);
  Result<void> upsert_entry(const Entry& entry);
  // Moves the entry at `old_path` and every entry below it; returns how many moved. Entries
  // still at or below `new_path` first take the place the move leaves (dropped when it
  // moves into a folder above itself): a move lands only on a free name, so their items
  // were gone from there, and two entries never claim one file.
  Result<std::int64_t> set_entry_local_path(std::string_view old_path, std::string_view new_path);
  Result<void> delete_entry(std::string_view uid);

  // Remote items.
  Result<std::optional<RemoteItem>> remote_item(std::string_view id);
  Result<std::vector<RemoteItem>> all_remote_items();
  // The items whose first parent is `parent_id`.
  Result<std::vector<RemoteItem>> remote_items_in(std::string_view parent_id);
  Result<void> upsert_remote_item(const RemoteItem& item);
  Result<void> delete_remote_item(std::string_view id);
  // Marks the item as gone from Drive for good, keeping what it last held; a no-op for an
  // id the mirror does not hold.
  Result<void> mark_remote_item_removed(std::string_view id);
  Result<void> clear_remote_items();
  // Every entry, every remote item and the local cache, as `all_entries`, `all_remote_items`
  // and `local_cache` would read them now, kept between calls: a call reads only the rows
  // written since the last one (see `PlanRows`). What it holds is the tables' content at the
  // call: after a write, call again.
  Result<const PlanRows*> plan_rows();

  // Local cache.
  Result<LocalCache> local_cache();
  // Inside the caller's transaction: empties the cache, then stores the pairs in order.
  Result<void> replace_local_cache(std::span<const std::pair<std::string, LocalCacheEntry>> files);
  // Inside the caller's transaction: stores the pairs, replacing the rows of their paths.
  Result<void> put_local_cache(std::span<const std::pair<std::string, LocalCacheEntry>> files);

  // Move journal.
  // `notes_dir`: the notes folder the move was made in (`journal_folder_text`).
  Result<void> record_local_move(std::string_view from_path, std::string_view to_path,
                                 std::optional<std::string_view> notes_dir = std::nullopt);
  // In one transaction of its own: replays the journalled moves onto the entries and
  // removes them from the journal; returns the number of journal rows taken. Tried again
  // whole when another connection's write gets in the way. With `notes_dir`, only the
  // moves made in that folder (or recorded without one) are taken: those of a notes
  // folder chosen since belong to the passes for it.
  Result<std::int64_t> take_local_moves(std::optional<std::string_view> notes_dir = std::nullopt);
  // The moves not yet replayed, made as if below `new_prefix` where they name `old_prefix` or
  // what lies below it: the engine has moved that item since, and the replay must find the
  // entries where the engine put them.
  Result<void> rebase_local_moves(std::string_view old_prefix, std::string_view new_prefix,
                                  std::optional<std::string_view> notes_dir = std::nullopt);
  // Whether a move not yet replayed took `path`, or a folder holding it, elsewhere.
  Result<bool> has_local_move_from(std::string_view path, std::optional<std::string_view> notes_dir = std::nullopt);
  // Where the moves not yet replayed took `path`, or a folder holding it, one after the
  // other; none when no move took it.
  Result<std::optional<std::string>> path_after_local_moves(std::string_view path,
                                                            std::optional<std::string_view> notes_dir = std::nullopt);

  // Pending operations.
  Result<std::vector<PendingOp>> pending_ops();
  Result<void> put_pending_op(const PendingOp& op);
  // Stores a new operation with a fresh UUID, no attempts and no error; returns its id.
  // A failure carries the database error's whole text as its message. `sha256`, `md5`:
  // the digests of what the operation sends, when it keeps them.
  Result<std::string> enqueue_op(std::string_view kind, std::string_view path,
                                 const std::optional<std::string>& remote_id, const std::optional<std::string>& uid,
                                 const std::optional<std::string>& sha256 = std::nullopt,
                                 const std::optional<std::string>& md5 = std::nullopt);
  Result<void> record_op_failure(std::string_view op_id, std::string_view error_text);
  Result<void> delete_pending_op(std::string_view op_id);

  // Conflicts.
  Result<void> add_conflict(std::string_view kind, std::string_view path,
                            const std::optional<std::string>& copy_path, std::string_view detail,
                            const std::optional<std::string>& device);
  // The open conflicts, newest first.
  Result<std::vector<ConflictRecord>> open_conflicts();
  Result<void> resolve_conflict(std::int64_t id);

  // Tombstones.
  Result<void> put_tombstone(std::string_view remote_id, std::string_view path, std::string_view origin);
  // An item Drive deleted, removed here: its entry goes, a tombstone stays, and so does the
  // row that announced the removal (`removal_op`), if any. Run inside a write transaction.
  Result<void> forget_deleted_on_drive(std::string_view uid, std::string_view remote_id, std::string_view path,
                                       const std::optional<std::string>& removal_op);
  // Deletes the tombstones written more than `days` whole days ago.
  Result<void> purge_tombstones(std::int64_t days);

  // Sync log: writes one line and trims to the newest 500; never fails.
  void log(std::string_view level, std::string_view message);
  Result<std::vector<SyncLogLine>> recent_log(std::int64_t limit);

  // Meta values.
  Result<std::optional<std::string>> meta_get(std::string_view key);
  Result<void> meta_set(std::string_view key, std::string_view value);
  Result<void> meta_delete(std::string_view key);

  // In one transaction of its own: clears entries, remote items, pending operations,
  // tombstones, the journal and the meta keys of the Drive state; keeps the local cache,
  // conflicts, the sync log, `account_email` and `notes_dir`.
  Result<void> reset();

 private:
  SyncDatabase(SqliteConnection connection, const Clock& clock);

  Result<std::int64_t> replay_local_moves_once(std::optional<std::string_view> notes_dir);
  Result<const EntryPathIndex*> path_index();

  SqliteConnection connection_;
  const Clock* clock_;
  std::unique_ptr<EntryPathIndex> path_index_;
  std::unique_ptr<PlanRows> plan_rows_;
};

}  // namespace qmrx::sync
