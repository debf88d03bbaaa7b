#pragma once
// The desktop's own folder picker: the XDG desktop portal's FileChooser over D-Bus, else
// `zenity --file-selection --directory` started with an argument vector (never a shell).
// The call waits until the user closes the picker.

#include <filesystem>
#include <optional>
#include <string>

#include "util/error.h"

namespace qmrx::platform {

// The chosen folder, none when the user cancelled, or an error when no picker could be
// shown (the caller then relies on a typed path). `start` is used only when it is an
// existing folder.
Result<std::optional<std::filesystem::path>> choose_folder(const std::string& title,
                                                           const std::optional<std::filesystem::path>& start);

// The two ways on their own, for the fallback order and for tests.
Result<std::optional<std::filesystem::path>> portal_choose_folder(const std::string& title,
                                                                  const std::optional<std::filesystem::path>& start);
Result<std::optional<std::filesystem::path>> zenity_choose_folder(const std::string& title,
                                                                  const std::optional<std::filesystem::path>& start,
                                                                  const std::string& program = "zenity");

}  // namespace qmrx::platform
