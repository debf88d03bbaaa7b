#pragma once
// Opening folders and showing files in the desktop's file manager.

#include <filesystem>

#include "util/error.h"

namespace qmrx::ui {

// Opens the folder with the desktop's default handler for folders.
Result<void> open_folder(const std::filesystem::path& folder);

// An existing file is shown selected in its folder (the FileManager1 D-Bus service, or its
// folder opened when no file manager answers); an existing folder is opened; any other
// path opens the folder that contains it.
Result<void> reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace qmrx::ui
