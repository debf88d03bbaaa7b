#pragma once
// The walk of the notes folder that a backup packs: depth first, a folder before its
// contents, in the order the file system lists them. Ignored names (and everything below
// an ignored folder), links, other special files, names that are not valid UTF-8 and the
// excluded items are left out, and so is what cannot be read, named. Folders are opened
// relative to the one above them and only one is held open at a time, so no tree is too
// deep or its paths too long to walk.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

namespace qmrx::backup {

struct WalkEntry {
  std::string relative;  // "/" between segments
  bool folder = false;
  std::uint64_t size = 0;  // of a file, when the walk listed its folder
  std::time_t modified = 0;  // as the walk listed it
};

// What could not be read and is left out: a folder (its path ends with "/") that cannot be
// opened or listed, with everything below it, or an item whose attributes cannot be read;
// later, a note that cannot be opened. `error` is the system's text.
struct UnreadableItem {
  std::string relative;
  std::string error;
  bool operator==(const UnreadableItem&) const = default;
};

// Files and folders identified by device and inode, so a path's spelling does not matter.
using ExcludedItems = std::vector<std::pair<dev_t, ino_t>>;

// Calls `visit` for every kept entry and `unreadable` for every item left out as it cannot
// be read; the first failure (of the notes folder itself, of a folder changed under the
// walk, or of `visit`) ends it.
Result<void> walk_notes(const std::filesystem::path& notes_dir, const ExcludedItems& excluded,
                        const std::function<Result<void>(const WalkEntry&)>& visit,
                        const std::function<void(UnreadableItem)>& unreadable);

}  // namespace qmrx::backup
