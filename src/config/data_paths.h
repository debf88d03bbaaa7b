#pragma once
// Where everything the program keeps on disk lives: the settings file and one data folder
// with the notes, backups and internal folders.

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace qmrx::config {

struct Paths {
  std::filesystem::path config_file;
  std::filesystem::path data_dir;
  std::filesystem::path notes_dir;
  std::filesystem::path backups_dir;
  std::filesystem::path internal_dir;

  // From QMRX_DATA_DIR, else the user's XDG configuration and data folders.
  static Result<Paths> resolve();
  static Paths from_dirs(std::filesystem::path config_file, std::filesystem::path data_dir);

  // The trimmed setting when it is not blank, else "Notes" in the data folder.
  void apply_notes_dir(std::string_view setting);
  Result<void> create_dirs() const;

  std::filesystem::path lock_file() const { return internal_dir / "instance.lock"; }
  std::filesystem::path sync_db_file() const { return internal_dir / "sync.db"; }
  std::filesystem::path trash_dir() const { return internal_dir / "Trash"; }
  std::filesystem::path window_state_file() const { return internal_dir / "window_state.ron"; }

  bool operator==(const Paths&) const = default;
};

}  // namespace qmrx::config
