#pragma once
// The move journal the notes manager writes through: its own sync-database connection
// behind a mutex, so a move is journalled on the thread that made it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "notes/move_journal.h"
#include "sync/db/database.h"
#include "util/error.h"

namespace qmrx::sync {

// Records one move on `database`; a failure is logged as a warning and not returned,
// so the move itself stands.
void journal_local_move(SyncDatabase& database, std::string_view from, std::string_view to);

class DatabaseMoveJournal final : public notes::MoveJournal {
 public:
  explicit DatabaseMoveJournal(SyncDatabase database) : database_(std::move(database)) {}

  // Opens a connection of its own to the sync database at `path`.
  static Result<std::unique_ptr<DatabaseMoveJournal>> open(const std::filesystem::path& path);

  void record_move(std::string_view from, std::string_view to) override;

 private:
  std::mutex mutex_;
  SyncDatabase database_;
};

}  // namespace qmrx::sync
