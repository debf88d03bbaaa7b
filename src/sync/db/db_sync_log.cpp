// The user-readable sync log, capped at its newest lines.

#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {

namespace {

constexpr std::string_view kAddLine = "INSERT INTO sync_log(at, level, message) VALUES (?1, ?2, ?3)";
// Ids only grow (AUTOINCREMENT), so this keeps the newest lines.
constexpr std::string_view kTrimLog = "DELETE FROM sync_log WHERE id <= (SELECT MAX(id) - 500 FROM sync_log)";
constexpr std::string_view kRecentLog = "SELECT at, level, message FROM sync_log ORDER BY id DESC LIMIT ?1";

static_assert(kSyncLogCap == 500);

Result<SyncLogLine> read_line(const SqliteStatement& row) {
  SyncLogLine line;
  auto read = read_columns(row, {{"at", &line.at}, {"level", &line.level}, {"message", &line.message}});
  if (!read) return std::unexpected(std::move(read.error()));
  return line;
}

}  // namespace

void SyncDatabase::log(std::string_view level, std::string_view message) {
  // The log is best effort: a failure of either statement is dropped, and the trim runs
  // even when the insert failed.
  (void)execute(connection_, kAddLine, now(), level, message);
  (void)execute(connection_, kTrimLog);
}

Result<std::vector<SyncLogLine>> SyncDatabase::recent_log(std::int64_t limit) {
  return query_all<SyncLogLine>(connection_, kRecentLog, read_line, limit);
}

}  // namespace qmrx::sync
