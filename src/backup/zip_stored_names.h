#pragma once
// The entry names exactly as the archive's central directory stores them. The zip library
// hands out a stored NUL as a space, so "a\0b.txt" would pass for "a b.txt"; these bytes
// are what a name is checked on.

#include <string>
#include <vector>

#include "util/error.h"

namespace qmrx::backup {

// The stored names in central-directory order (the zip library's index order), read from
// the open archive `fd` without moving its offset. Fails when the end records or the
// directory cannot be read as the zip format lays them out.
Result<std::vector<std::string>> stored_entry_names(int fd);

}  // namespace qmrx::backup
