#pragma once
// File-system helpers of the import. The predecessor's files are read with
// notes::read_file_bytes, which never follows a final link nor opens anything but a
// regular file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace qmrx::legacy {

// True when `path` is a regular file, not through a link.
bool is_regular_file_no_follow(const std::filesystem::path& path);
bool is_folder_no_follow(const std::filesystem::path& path);

// Succeeds when `path`, found to be a regular file, may be opened for reading by this
// process. Only asked, not opened: the import's read of it refuses anything else.
Result<void> check_readable(const std::filesystem::path& path);

// The name in `folder` that equals `name` ignoring ASCII letter case: the exact name
// when it is there, else the first such name in byte order; none when there is none.
std::optional<std::string> find_name_ignoring_ascii_case(const std::filesystem::path& folder, std::string_view name);

}  // namespace qmrx::legacy
