#pragma once
// Where the settings file's bytes are: the file itself, or the regular file at the end of
// its symbolic links (a dotfile manager's "config.toml -> dotfiles/quill.toml"), which is
// read and replaced while the links stay as they are.

#include <filesystem>
#include <string>

#include "util/error.h"

namespace qmrx::config {

// True when nothing at all, not even a link, stands at `file`.
bool settings_file_absent(const std::filesystem::path& file);

// The bytes of the regular file at `file` or at the end of its links. Anything else there
// (a folder, a FIFO, a device, nothing at the end of a link) is an error, found without
// blocking.
Result<std::string> read_settings_bytes(const std::filesystem::path& file);

// The file a save replaces: `file` when nothing stands there, else the regular file at
// `file` or at the end of its links, when it can be read. Never anything that could not be
// read back.
Result<std::filesystem::path> settings_save_target(const std::filesystem::path& file);

}  // namespace qmrx::config
