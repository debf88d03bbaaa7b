#pragma once
// A zip backup of the whole notes folder in the backups folder. Old archives are never
// touched; a new one appears under its final name only once complete and on the disk.

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace qmrx::backup {

// "notes_<time>.zip", or "notes_<time>_<n>.zip" from n = 2 while a name is taken; the
// archive is written as "<name>.partial" (created exclusively, so two backups of the same
// second never share it) and renamed when done. Returns the archive's path.
Result<std::filesystem::path> create_backup(const std::filesystem::path& notes_dir,
                                            const std::filesystem::path& backups_dir);
// The same with the time text given ("%Y%m%d_%H%M%S").
Result<std::filesystem::path> create_backup(const std::filesystem::path& notes_dir,
                                            const std::filesystem::path& backups_dir, std::string_view timestamp);

}  // namespace qmrx::backup
