#pragma once
// What a restore from a backup archive would do: every entry classified against the notes
// folder, nothing written. The archive may be any zip file, so every entry is untrusted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/zip_reader.h"
#include "util/error.h"

namespace qmrx::backup {

inline constexpr std::uint64_t kMaxEntries = 200'000;
inline constexpr std::uint64_t kMaxEntryBytes = 536'870'912;     // 512 MiB
inline constexpr std::uint64_t kMaxTotalBytes = 4'294'967'296;   // 4 GiB

// The deepest entry a restore writes: deeper trees are refused like unsafe names, since
// every later backup, restore and sync of such a tree would have to reach that far.
inline constexpr std::size_t kMaxEntryDepth = 128;

enum class PreviewStatus : std::uint8_t { New, Differs, Identical };

struct PreviewFile {
  std::string path;
  // Where it is written: `path` with every segment that exists, in any letter case,
  // spelled as on disk (names differing only in letter case are one name here).
  std::string target;
  std::uint64_t size = 0;  // as the archive declares it
  PreviewStatus status = PreviewStatus::New;
  bool operator==(const PreviewFile&) const = default;
};

struct RestorePreview {
  std::filesystem::path zip_path;
  std::vector<PreviewFile> files;
  // Spelled as on disk where they exist, like a file's target.
  std::vector<std::string> folders;
  // One text per entry left out: its name, or "<name> (too large)".
  std::vector<std::string> skipped;
};

// The entry's safe relative path, or none when the entry is refused: a link, a name that
// is not text, absolute, climbing, with a drive or share prefix, with an ignored segment
// or with any segment that is no valid note name.
std::optional<std::string> backup_entry_path(const ZipEntry& entry);

// True when a restored `relative` path stays within what the program can later reach
// below `notes_dir`: at most kMaxEntryDepth segments, and the joined path shorter than
// the system's path limit.
bool fits_below(const std::filesystem::path& notes_dir, std::string_view relative);

// Reads the archive and classifies each accepted file. Only an entry with a file at its
// target is unpacked, to compare; a damaged, encrypted or lying entry that is new fails
// the restore when it reads the entry, whose caps on unpacked bytes still hold.
Result<RestorePreview> preview_backup(const std::filesystem::path& zip_path, const std::filesystem::path& notes_dir);

}  // namespace qmrx::backup
