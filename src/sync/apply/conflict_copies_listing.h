#pragma once
// The conflict copies in the notes folder, each paired with the note it was made from.
// A walk of the whole folder: run it on a background thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qmrx::sync {

// One row of the conflicts window's list.
struct ConflictCopyEntry {
  // Relative note path of the copy.
  std::string copy_path;
  // Relative note path of the note it copies; none when no such regular file exists.
  std::optional<std::string> original_path;
  bool operator==(const ConflictCopyEntry&) const = default;
};

// Every regular file below `notes_dir` whose stem holds "_conflict_" and whose relative
// path is a valid note path, in ascending byte order of the copy path. Links are not
// followed, folders that cannot be read are skipped, the ignore rule is not applied.
std::vector<ConflictCopyEntry> list_conflict_copies(const std::filesystem::path& notes_dir);

}  // namespace qmrx::sync
