// Entries: the synced notes and folders with the state last agreed with Drive.

#include "notes/paths.h"
#include "sync/db/database.h"
#include "sync/db/db_entry_path_index.h"
#include "sync/db/db_rows.h"
#include "sync/db/sqlite_statement.h"

namespace qmrx::sync {

namespace {

constexpr std::string_view kAllEntries = "SELECT * FROM entries";
constexpr std::string_view kEntryByUid = "SELECT * FROM entries WHERE uid = ?1";
constexpr std::string_view kEntryByRemoteId = "SELECT * FROM entries WHERE remote_id = ?1";
constexpr std::string_view kUpsertEntry =
    "INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, base_sha256, base_md5, "
    "base_size, remote_version, remote_modified, last_synced_at, base_tag_md5, numbered_name) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14) "
    "ON CONFLICT(uid) DO UPDATE SET kind=excluded.kind, local_path=excluded.local_path, "
    "remote_id=excluded.remote_id, base_parent_id=excluded.base_parent_id, base_name=excluded.base_name, "
    "base_sha256=excluded.base_sha256, base_md5=excluded.base_md5, base_size=excluded.base_size, "
    "remote_version=excluded.remote_version, remote_modified=excluded.remote_modified, "
    "last_synced_at=excluded.last_synced_at, base_tag_md5=excluded.base_tag_md5, numbered_name=excluded.numbered_name";
// Only what path matching needs, in the order the table yields its rows.
constexpr std::string_view kEntryPaths = "SELECT rowid, local_path FROM entries ORDER BY rowid";
constexpr std::string_view kEntryPathOfRow = "SELECT rowid, local_path FROM entries WHERE rowid = ?1";
constexpr std::string_view kEntryOfRow = "SELECT * FROM entries WHERE rowid = ?1";
constexpr std::string_view kDeleteEntry = "DELETE FROM entries WHERE uid = ?1";
constexpr std::string_view kSetLocalPathOfRow = "UPDATE entries SET local_path = ?1 WHERE rowid = ?2";
constexpr std::string_view kDeleteEntryOfRow = "DELETE FROM entries WHERE rowid = ?1";

// The stored path as `Entry::from_row` reads it, or none when the path rules refuse it.
std::optional<std::string> usable_path(std::string_view stored) { return notes::clean_relative_path(stored); }

// The row of `kEntryPaths` or `kEntryPathOfRow`, or none when its stored path is refused: a
// damaged row's stand-in path names no real item, so it is never matched or moved.
Result<std::optional<EntryPathIndex::Row>> read_entry_path(const SqliteStatement& row) {
  auto rowid = row.integer(0);
  if (!rowid) return std::unexpected(std::move(rowid.error()));
  auto stored = row.text(1);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto path = usable_path(*stored);
  if (!path) return std::nullopt;
  return EntryPathIndex::Row{*rowid, std::move(*path)};
}

// Every entry whose stored path is usable, in table order.
Result<std::vector<EntryPathIndex::Row>> entry_paths(SqliteConnection& connection) {
  auto rows = query_all<std::optional<EntryPathIndex::Row>>(connection, kEntryPaths, read_entry_path);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<EntryPathIndex::Row> paths;
  paths.reserve(rows->size());
  for (auto& row : *rows) {
    if (row) paths.push_back(std::move(*row));
  }
  return paths;
}

// Reads the rows this connection wrote since the index last saw the table and patches
// them in; the notes are dropped only once every row is in.
Result<void> patch_changed_rows(SqliteConnection& connection, EntryPathIndex& index) {
  for (std::int64_t rowid : index.changed_rows()) {
    auto row = query_one<std::optional<EntryPathIndex::Row>>(connection, kEntryPathOfRow, read_entry_path, rowid);
    if (!row) return std::unexpected(std::move(row.error()));
    index.patch(rowid, row->value_or(std::nullopt));
  }
  index.forget_changes();
  return {};
}

}  // namespace

Result<Entry> Entry::from_row(const SqliteStatement& row) {
  Entry entry;
  std::string kind;
  std::string stored_path;
  auto read = read_columns(row, {
      {"uid", &entry.uid},
      {"kind", &kind},
      {"local_path", &stored_path},
      {"remote_id", &entry.remote_id},
      {"base_parent_id", &entry.base_parent_id},
      {"base_name", &entry.base_name},
      {"base_sha256", &entry.base_sha256},
      {"base_md5", &entry.base_md5},
      {"base_size", &entry.base_size},
      {"remote_version", &entry.remote_version},
      {"remote_modified", &entry.remote_modified},
      {"last_synced_at", &entry.last_synced_at},
      {"base_tag_md5", &entry.base_tag_md5},
      {"numbered_name", &entry.numbered_name},
  });
  if (!read) return std::unexpected(std::move(read.error()));
  entry.kind = entry_kind_from_text(kind);
  if (auto clean = usable_path(stored_path)) {
    entry.local_path = std::move(*clean);
  } else {
    entry.local_path = notes::clean_relative_path(kInvalidLocalPath).value_or(std::string(kInvalidLocalPath));
    entry.local_path_invalid = true;
  }
  return entry;
}

Result<std::vector<Entry>> SyncDatabase::all_entries() {
  return query_all<Entry>(connection_, kAllEntries, [](const SqliteStatement& row) { return Entry::from_row(row); });
}

Result<std::optional<Entry>> SyncDatabase::entry_by_uid(std::string_view uid) {
  return query_one<Entry>(connection_, kEntryByUid, [](const SqliteStatement& row) { return Entry::from_row(row); },
                          uid);
}

Result<std::optional<Entry>> SyncDatabase::entry_by_remote_id(std::string_view remote_id) {
  return query_one<Entry>(connection_, kEntryByRemoteId,
                          [](const SqliteStatement& row) { return Entry::from_row(row); }, remote_id);
}

Result<const EntryPathIndex*> SyncDatabase::path_index() {
  auto version = query_one<std::int64_t>(connection_, "PRAGMA data_version",
                                         [](const SqliteStatement& row) { return row.integer(0); });
  if (!version) return std::unexpected(std::move(version.error()));
  // Taken before the entries are read, so the index is never older than its stamp.
  const EntryPathIndex::Stamp stamp{version->value_or(-1), connection_.rollback_count()};
  if (path_index_->needs_rebuild(stamp)) {
    auto paths = entry_paths(connection_);
    if (!paths) return std::unexpected(std::move(paths.error()));
    path_index_->rebuild(stamp, *paths);
  } else if (auto patched = patch_changed_rows(connection_, *path_index_); !patched) {
    return std::unexpected(std::move(patched.error()));
  }
  return path_index_.get();
}

Result<std::optional<Entry>> SyncDatabase::entry_by_local_path(std::string_view path) {
  auto index = path_index();
  if (!index) return std::unexpected(std::move(index.error()));
  // The index follows every write of this connection and is read again after any other's,
  // so the row it names is the entry at that path.
  const auto rowid = (*index)->find(path);
  if (!rowid) return std::optional<Entry>();
  return query_one<Entry>(connection_, kEntryOfRow, [](const SqliteStatement& row) { return Entry::from_row(row); },
                          *rowid);
}

Result<void> SyncDatabase::upsert_entry(const Entry& entry) {
  return execute(connection_, kUpsertEntry, entry.uid, entry_kind_text(entry.kind), entry.local_path,
                 entry.remote_id, entry.base_parent_id, entry.base_name, entry.base_sha256, entry.base_md5,
                 entry.base_size, entry.remote_version, entry.remote_modified, entry.last_synced_at,
                 entry.base_tag_md5, entry.numbered_name);
}

Result<std::int64_t> SyncDatabase::set_entry_local_path(std::string_view old_path, std::string_view new_path) {
  auto paths = entry_paths(connection_);
  if (!paths) return std::unexpected(std::move(paths.error()));
  // An entry still at the new place is stale: its file went before the move took the
  // name. Left there, it would take the moved item's file for its own in the next plan;
  // dropped, its Drive item would come back as a new note. It takes the place the move
  // leaves instead, where the next plan finds its file gone and carries the deletion. A
  // move into a folder above its own place has no place to give: those are dropped.
  if (!notes::path_within(new_path, old_path)) {
    const bool swap = !notes::path_within(old_path, new_path);
    for (const auto& [rowid, path] : *paths) {
      if (!notes::path_within(path, new_path) || notes::path_within(path, old_path)) continue;
      const auto stale_place = swap ? notes::rebase_path(path, new_path, old_path) : std::nullopt;
      auto r = stale_place ? execute(connection_, kSetLocalPathOfRow, *stale_place, rowid)
                           : execute(connection_, kDeleteEntryOfRow, rowid);
      if (!r) return std::unexpected(std::move(r.error()));
    }
  }
  std::int64_t moved = 0;
  for (const auto& [rowid, path] : *paths) {
    auto rebased = notes::rebase_path(path, old_path, new_path);
    if (!rebased) continue;
    if (auto r = execute(connection_, kSetLocalPathOfRow, *rebased, rowid); !r) {
      return std::unexpected(std::move(r.error()));
    }
    ++moved;
  }
  return moved;
}

Result<void> SyncDatabase::delete_entry(std::string_view uid) { return execute(connection_, kDeleteEntry, uid); }

}  // namespace qmrx::sync
