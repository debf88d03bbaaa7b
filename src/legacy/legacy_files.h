#pragma once
// File-system helpers of the import. Reading the predecessor's files never follows a
// symbolic link out of its folder and never opens anything that is not a regular file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace qmrx::legacy {

// The whole file when `path` itself is a regular file (a link there is refused, and a
// FIFO or device is never waited on).
Result<std::string> read_regular_file(const std::filesystem::path& path);

// True when `path` is a regular file, not through a link.
bool is_regular_file_no_follow(const std::filesystem::path& path);
bool is_folder_no_follow(const std::filesystem::path& path);

// The entry names of `folder` in byte order, so the first of several names that clash
// ignoring letter case is always the same one; none when it cannot be read.
std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder);

// The name in `folder` that equals `name` ignoring ASCII letter case: the exact name
// when it is there, else the first such name in byte order; none when there is none.
std::optional<std::string> find_name_ignoring_ascii_case(const std::filesystem::path& folder, std::string_view name);

}  // namespace qmrx::legacy
