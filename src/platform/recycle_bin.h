#pragma once
// The desktop's trash (freedesktop.org trash, through GIO).

#include <filesystem>

#include "util/error.h"

namespace qmrx::platform {

// Moves a file or folder (a symbolic link itself, not its target) to the user's trash.
// Fails where the file system has no trash the desktop can reach.
Result<void> move_to_recycle_bin(const std::filesystem::path& path);

}  // namespace qmrx::platform
