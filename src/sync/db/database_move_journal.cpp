/*
 * Writes note moves to the sync database's journal over a connection of its own, for a later
 * replay onto the entries.
 */
#include "sync/db/database_move_journal.h"

#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::sync {

// Works on the text alone: "/a/./b/../c" becomes "/a/c" without reading the disk, so symlinks stay
// unresolved.
std::string journal_folder_text(const std::filesystem::path& notes_dir) {
  return utf8::decode_lossy(notes_dir.lexically_normal().native());
}

void journal_local_move(SyncDatabase& database, std::string_view from, std::string_view to,
                        std::optional<std::string_view> notes_dir) {
  // A failed write ends in a warning; the caller isn't told that the replay will lack this move.
  if (auto recorded = database.record_local_move(from, to, notes_dir); !recorded) {
    log::get(log::target::database)
        ->warn("failed to journal move {} -> {}: {}", from, to, recorded.error().to_string());
  }
}

Result<std::unique_ptr<DatabaseMoveJournal>> DatabaseMoveJournal::open(const std::filesystem::path& path) {
  auto database = SyncDatabase::open(path);
  if (!database) return std::unexpected(std::move(database.error()));
  return std::make_unique<DatabaseMoveJournal>(std::move(*database));
}

// Rows recorded through this overload carry the folder, so a replay for another notes folder
// leaves them in the journal.
Result<std::unique_ptr<DatabaseMoveJournal>> DatabaseMoveJournal::open(const std::filesystem::path& path,
                                                                      const std::filesystem::path& notes_dir) {
  auto database = SyncDatabase::open(path);
  if (!database) return std::unexpected(std::move(database.error()));
  return std::make_unique<DatabaseMoveJournal>(std::move(*database), journal_folder_text(notes_dir));
}

void DatabaseMoveJournal::record_move(std::string_view from, std::string_view to) {
  // Held through the write, so a busy database can keep other recording threads waiting too.
  std::lock_guard lock(mutex_);
  journal_local_move(database_, from, to, notes_dir_);
}

}  // namespace qmrx::sync
