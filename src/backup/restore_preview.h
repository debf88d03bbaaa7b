#pragma once
// What a restore from a backup archive would do: every entry classified against the notes
// folder, nothing written. The archive may be any zip file, so every entry is untrusted.

#include <cstdint>
#include <filesystem>
#include <memory>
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

enum class PreviewStatus : std::uint8_t { New, Differs, Identical };

struct PreviewFile {
  std::string path;
  // Where it is written: `path` with every segment that exists, in any letter case,
  // spelled as on disk, and every folder the restore makes spelled as the archive's first
  // entry spells it (names differing only in letter case are one name here).
  std::string target;
  std::uint64_t size = 0;  // as the archive declares it
  PreviewStatus status = PreviewStatus::New;
  bool operator==(const PreviewFile&) const = default;
};

// Why an entry is not restored: it meets another entry or what is in the notes folder
// under a name that is one name here (letter case aside), or it cannot be read.
enum class SkipReason : std::uint8_t {
  CaseTwinInArchive,  // an earlier entry of the archive has this name in other letter case
  FolderInArchive,    // the archive holds a folder of this name
  FileInNotes,        // a file in the notes folder has the name of this folder, or of one on its way
  FolderInNotes,      // a folder in the notes folder has this file's name
  LinkOnTheWay,       // a folder on its way in the notes folder is a symbolic link
  TakenSincePreview,  // something took the name of this new file after the preview
  ListedTwice,        // an earlier entry of the archive has this very name
  NameNotUtf8,        // its name is marked as UTF-8 and is not
  UnsupportedMethod,  // packed with a compression method that cannot be unpacked
  Encrypted,
  HeaderDiffers,      // its local header is missing or differs from the archive's directory
  CannotBeRead,       // its data cannot be read or unpacked (the detail says why)
  NotInSafetyBackup,  // the note it would replace could not be read into the safety backup
};

struct SkippedEntry {
  std::string path;  // the entry's path (its shown name where it cannot be read); a folder's ends with "/"
  SkipReason reason = SkipReason::FileInNotes;
  std::string detail = {};  // the reader's own text, for an entry that cannot be read
  bool operator==(const SkippedEntry&) const = default;
};

struct RestorePreview {
  std::filesystem::path zip_path;
  // The archive as the preview opened and checked it, read again by the restore (which
  // refuses it once the file has changed); none: the restore opens `zip_path` itself.
  std::shared_ptr<const ZipReader> archive;
  std::vector<PreviewFile> files;
  // Spelled as on disk where they exist, like a file's target.
  std::vector<std::string> folders;
  // One text per entry left out: its name, or "<name> (too large)".
  std::vector<std::string> skipped;
  // Accepted entries that the restore would not write, each with its reason, in archive order.
  std::vector<SkippedEntry> collisions;
  // Entries that cannot be read, each with its reason, in archive order; the others are
  // restored all the same.
  std::vector<SkippedEntry> unreadable;
};

// The entry's safe relative path, or none when the entry is refused: a link, a name that
// is not text, absolute, climbing, with a drive or share prefix, with an ignored segment
// or with any segment that is no valid note name.
std::optional<std::string> backup_entry_path(const ZipEntry& entry);

// Reads the archive and classifies each accepted file; an entry that would meet another
// or what is in the notes folder under one name is listed as a collision instead. Only an
// entry with a file at its target is unpacked, to compare; one whose fault the directory
// shows, or that fails to unpack then, is listed as unreadable. A damaged or lying entry
// that is new is found when the restore reads it, whose caps on unpacked bytes still hold.
Result<RestorePreview> preview_backup(const std::filesystem::path& zip_path, const std::filesystem::path& notes_dir);

}  // namespace qmrx::backup
