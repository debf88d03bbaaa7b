// Conflicts found by synchronisation, open until the user dismisses or settles them.

#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {

namespace {

// Keeps a log of conflicts in which a row is open as long as its resolved_at is null. add_conflict
// inserts a row without naming resolved_at, open_conflicts reads back the rows where it is still
// null, and resolve_conflict fills it in. Nothing here deletes a row, so a settled conflict leaves
// the list but stays in the table.
constexpr std::string_view kAddConflict =
    "INSERT INTO conflicts(kind, path, copy_path, detail, device, created_at) VALUES (?1,?2,?3,?4,?5,?6)";
constexpr std::string_view kOpenConflicts =
    "SELECT id, kind, path, copy_path, detail, device, created_at FROM conflicts\n"
    "WHERE resolved_at IS NULL ORDER BY id DESC";
constexpr std::string_view kResolveConflict = "UPDATE conflicts SET resolved_at = ?2 WHERE id = ?1";

Result<ConflictRecord> read_conflict(const SqliteStatement& row) {
  ConflictRecord conflict;
  auto read = read_columns(row, {{"id", &conflict.id},
                                 {"kind", &conflict.kind},
                                 {"path", &conflict.path},
                                 {"copy_path", &conflict.copy_path},
                                 {"detail", &conflict.detail},
                                 {"device", &conflict.device},
                                 {"created_at", &conflict.created_at}});
  if (!read) return std::unexpected(std::move(read.error()));
  return conflict;
}

}  // namespace

Result<void> SyncDatabase::add_conflict(std::string_view kind, std::string_view path,
                                        const std::optional<std::string>& copy_path, std::string_view detail,
                                        const std::optional<std::string>& device) {
  return execute(connection_, kAddConflict, kind, path, copy_path, detail, device, now());
}

Result<std::vector<ConflictRecord>> SyncDatabase::open_conflicts() {
  return query_all<ConflictRecord>(connection_, kOpenConflicts, read_conflict);
}

// Settling a conflict twice overwrites the first time with the later one, and an id that no row
// has changes nothing: an UPDATE that matches no row is no error in SQLite.
Result<void> SyncDatabase::resolve_conflict(std::int64_t id) {
  return execute(connection_, kResolveConflict, id, now());
}

}  // namespace qmrx::sync
