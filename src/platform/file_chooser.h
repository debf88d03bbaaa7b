#pragma once
// The desktop's file-open dialog, through zenity or kdialog started with an argument
// vector (never a shell). Blocks until the user closes it, so it runs on a task thread.

#include <filesystem>
#include <optional>
#include <string>

#include "util/error.h"

namespace qmrx::platform {

struct OpenFileRequest {
  std::string title;
  std::string filter_name;  // "ZIP"
  std::string extension;    // "zip"
  std::filesystem::path start_folder;
};

// The picked file, none when the user cancelled, or an error when no chooser could be shown.
Result<std::optional<std::filesystem::path>> choose_open_file(const OpenFileRequest& request);

}  // namespace qmrx::platform
