#pragma once
// The walk of the notes folder that a backup packs: depth first, a folder before its
// contents, in the order the file system lists them. Ignored names (and everything below
// an ignored folder), links, other special files, names that are not valid UTF-8 and the
// excluded items are left out.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

namespace qmrx::backup {

struct WalkEntry {
  std::string relative;  // "/" between segments
  std::filesystem::path full;
  bool folder = false;
};

// Files and folders identified by device and inode, so a path's spelling does not matter.
using ExcludedItems = std::vector<std::pair<dev_t, ino_t>>;

// Calls `visit` for every kept entry; the first failure (of the walk or of `visit`) ends it.
Result<void> walk_notes(const std::filesystem::path& notes_dir, const ExcludedItems& excluded,
                        const std::function<Result<void>(const WalkEntry&)>& visit);

}  // namespace qmrx::backup
