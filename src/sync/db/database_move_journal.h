#pragma once
// The move journal the notes manager writes through: its own sync-database connection
// behind a mutex, so a move is journalled on the thread that made it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "notes/move_journal.h"
#include "sync/db/database.h"
#include "util/error.h"

namespace qmrx::sync {

// How a notes folder is named in the journal's rows.
std::string journal_folder_text(const std::filesystem::path& notes_dir);

// Records one move on `database`; a failure is logged as a warning and not returned,
// so the move itself stands.
void journal_local_move(SyncDatabase& database, std::string_view from, std::string_view to,
                        std::optional<std::string_view> notes_dir = std::nullopt);

class DatabaseMoveJournal final : public notes::MoveJournal {
 public:
  explicit DatabaseMoveJournal(SyncDatabase database, std::optional<std::string> notes_dir = std::nullopt)
      : database_(std::move(database)), notes_dir_(std::move(notes_dir)) {}

  // Opens a connection of its own to the sync database at `path`; with `notes_dir`, every
  // move is recorded as made in that notes folder.
  static Result<std::unique_ptr<DatabaseMoveJournal>> open(const std::filesystem::path& path);
  static Result<std::unique_ptr<DatabaseMoveJournal>> open(const std::filesystem::path& path,
                                                           const std::filesystem::path& notes_dir);

  void record_move(std::string_view from, std::string_view to) override;

 private:
  std::mutex mutex_;
  SyncDatabase database_;
  std::optional<std::string> notes_dir_;
};

}  // namespace qmrx::sync
