#include "sync/db/database_move_journal.h"

#include "util/log.h"

namespace qmrx::sync {

void journal_local_move(SyncDatabase& database, std::string_view from, std::string_view to) {
  if (auto recorded = database.record_local_move(from, to); !recorded) {
    log::get(log::target::database)
        ->warn("failed to journal move {} -> {}: {}", from, to, recorded.error().to_string());
  }
}

Result<std::unique_ptr<DatabaseMoveJournal>> DatabaseMoveJournal::open(const std::filesystem::path& path) {
  auto database = SyncDatabase::open(path);
  if (!database) return std::unexpected(std::move(database.error()));
  return std::make_unique<DatabaseMoveJournal>(std::move(*database));
}

void DatabaseMoveJournal::record_move(std::string_view from, std::string_view to) {
  std::lock_guard lock(mutex_);
  journal_local_move(database_, from, to);
}

}  // namespace qmrx::sync
