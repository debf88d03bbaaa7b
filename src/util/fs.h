#pragma once
// Small POSIX file helpers the standard library lacks.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace qmrx::fs {

// Renames without ever replacing what exists at `to` (EEXIST then); a rename that
// changes only letter case is one such call.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// True when the folder's listing holds exactly this name, byte for byte: unlike a lookup,
// it tells a second name of a file from the same name in another letter case on a
// case-blind file system.
bool lists_exact_name(const std::filesystem::path& folder, std::string_view name);

// The entry names of `folder` (no "." or "..") in byte order, so the first of several
// names that clash ignoring letter case is always the same one; none when it cannot be read.
std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder);

// Flushes a folder's entries to the disk; failures are ignored (not every file system can).
void sync_directory(const std::filesystem::path& folder);

// Writes every byte to an open descriptor, retrying short writes and interrupts.
Result<void> write_all(int fd, std::string_view bytes);

// The path as UTF-8 text for messages.
std::string display(const std::filesystem::path& path);

}  // namespace qmrx::fs
