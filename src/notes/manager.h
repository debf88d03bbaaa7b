#pragma once
// The single owner of the user's own file operations on the notes folder. Each operation
// validates its input, holds the file-operation lock (shared with the sync worker) for the
// whole of its change, and returns the relative path the caller is to use from then on.
// Moves and renames are reported to the move journal so the next sync pass can follow them.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "notes/move_journal.h"
#include "util/error.h"

namespace qmrx::notes {

inline constexpr std::string_view kTodoNote = "start.txt";
inline constexpr std::string_view kTodoContent = "Welcome!";

// The system recycle bin; replaceable so tests never touch the user's real trash.
using RecycleBin = std::function<Result<void>(const std::filesystem::path&)>;

class NotesManager {
 public:
  // `journal` may be null: moves are then not journalled. `recycle_bin` defaults to the
  // desktop's trash.
  NotesManager(std::filesystem::path root, std::filesystem::path trash_dir, std::shared_ptr<std::mutex> lock,
               std::shared_ptr<MoveJournal> journal, RecycleBin recycle_bin = {});

  // `folder`: a relative path, or none for the notes folder itself.
  Result<std::string> create_note(std::optional<std::string_view> folder, std::string_view name);
  Result<std::string> create_folder(std::optional<std::string_view> folder, std::string_view name);
  Result<std::string> ensure_todo();
  // The lower-case hexadecimal SHA-256 of exactly the bytes written.
  Result<std::string> write_note(std::string_view path, std::string_view text, bool had_bom);
  // The same, but only while the file is as it was read (its digest equals `read_sha256`) or
  // cannot be read at all; none when it changed on disk. The check and the write are one hold
  // of the lock, so a sync download cannot land between them unseen.
  Result<std::optional<std::string>> write_note_if_unchanged(std::string_view path, std::string_view text,
                                                             bool had_bom,
                                                             const std::optional<std::string>& read_sha256);
  Result<void> delete_item(std::string_view path, bool use_recycle_bin);
  Result<std::string> rename(std::string_view path, std::string_view new_name);
  Result<std::string> move_item(std::string_view path, std::optional<std::string_view> target_folder);
  Result<std::string> file_sha256(std::string_view path) const;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& trash_dir() const { return trash_dir_; }
  const std::shared_ptr<std::mutex>& lock() const { return lock_; }

 private:
  Result<std::string> move_path(std::string_view from, std::string_view to);
  void journal_move(std::string_view from, std::string_view to);

  std::filesystem::path root_;
  std::filesystem::path trash_dir_;
  std::shared_ptr<std::mutex> lock_;
  std::shared_ptr<MoveJournal> journal_;
  RecycleBin recycle_bin_;
};

// True when the folder holds an entry whose name equals `name` ignoring letter case.
// A folder that cannot be listed counts as holding no clash.
bool folder_has_name_ignoring_case(const std::filesystem::path& folder, std::string_view name);

// The name a new note gets: trimmed, with ".txt" added unless it has a "." after its
// first character.
std::string new_note_name(std::string_view name);

}  // namespace qmrx::notes
