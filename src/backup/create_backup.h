#pragma once
// A zip backup of the whole notes folder in the backups folder. Old archives are never
// touched; a new one appears under its final name only once complete and on the disk.
// A note or folder that cannot be read is left out and named; the others are packed.

#include <filesystem>
#include <string_view>
#include <vector>

#include "backup/notes_walk.h"
#include "util/error.h"

namespace qmrx::backup {

struct CreatedBackup {
  std::filesystem::path path;
  // What could not be read and is not in the archive, by path.
  std::vector<UnreadableItem> left_out;
  bool operator==(const CreatedBackup&) const = default;
};

// "notes_<time>.zip", or "notes_<time>_<n>.zip" from n = 2 while a name is taken; the
// archive is written as "<name>.partial" (created exclusively, so two backups of the same
// second never share it) and renamed when done.
Result<CreatedBackup> create_backup(const std::filesystem::path& notes_dir, const std::filesystem::path& backups_dir);
// The same with the time text given ("%Y%m%d_%H%M%S").
Result<CreatedBackup> create_backup(const std::filesystem::path& notes_dir, const std::filesystem::path& backups_dir,
                                    std::string_view timestamp);

}  // namespace qmrx::backup
