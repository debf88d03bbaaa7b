#pragma once
// What a restore from a backup archive would do: every entry classified against the notes
// folder, nothing written. The archive may be any zip file, so every entry is untrusted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/zip_reader.h"
#include "util/error.h"

namespace qmrx::backup {

inline constexpr std::uint64_t kMaxEntries = 200'000;
inline constexpr std::uint64_t kMaxEntryBytes = 536'870'912;     // 512 MiB
inline constexpr std::uint64_t kMaxTotalBytes = 4'294'967'296;   // 4 GiB

enum class PreviewStatus : std::uint8_t { New, Differs, Identical };

struct PreviewFile {
  std::string path;
  std::uint64_t size = 0;  // as the archive declares it
  PreviewStatus status = PreviewStatus::New;
  bool operator==(const PreviewFile&) const = default;
};

struct RestorePreview {
  std::filesystem::path zip_path;
  std::vector<PreviewFile> files;
  std::vector<std::string> folders;
  // One text per entry left out: its name, or "<name> (too large)".
  std::vector<std::string> skipped;
};

// The entry's safe relative path, or none when the entry is refused: a link, a name that
// is not text, absolute, climbing, with a drive or share prefix, with an ignored segment
// or with any segment that is no valid note name.
std::optional<std::string> backup_entry_path(const ZipEntry& entry);

// Reads the archive and classifies each accepted file. Every accepted file is unpacked
// (its bytes counted and its CRC checked), so a damaged or encrypted archive or one whose
// sizes lie fails here, before a restore has changed anything.
Result<RestorePreview> preview_backup(const std::filesystem::path& zip_path, const std::filesystem::path& notes_dir);

}  // namespace qmrx::backup
