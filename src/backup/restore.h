#pragma once
// Restoring the files of a previewed archive into the notes folder, after a safety backup
// of the notes as they are.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/restore_preview.h"
#include "util/error.h"

namespace qmrx::backup {

struct RestoreReport {
  std::uint64_t written = 0;
  // Files of the preview not written: as it said (identical, or differing without
  // overwrite), and those named below.
  std::uint64_t skipped = 0;
  // Every entry not restored for a collision or because it cannot be read, the preview's
  // and those found while writing, each with its reason.
  std::vector<SkippedEntry> not_restored;
  // Why the restore stopped before its end, the files written so far staying in place;
  // none when it went through every entry.
  std::optional<std::string> stopped;
  bool operator==(const RestoreReport&) const = default;
};

// Takes the safety backup, creates the preview's folders and writes its files by the
// status the preview gave them: `Identical` never, `Differs` only with `overwrite`, `New`
// only while nothing has come to exist there (or with `overwrite`). Nothing is written
// through a symbolic link anywhere below the notes folder, nor over a folder, nor over a
// note the safety backup could not read; an entry that meets one, a file where its folder
// should be, or an entry that cannot be read, is passed over and named, and the restore
// goes on with the others. Each entry is read whole, its CRC and size checked, before
// anything of it is written. A failure of the disk stops it, with a report of what was
// written; an error means nothing was written.
Result<RestoreReport> restore_with_safety_backup(const RestorePreview& preview, const std::filesystem::path& notes_dir,
                                                 const std::filesystem::path& backups_dir, bool overwrite);

}  // namespace qmrx::backup
