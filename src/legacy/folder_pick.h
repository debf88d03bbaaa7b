#pragma once
// The desktop's folder chooser for the import: zenity, started with an argument vector
// (never a shell). It blocks until the user answers, so it runs on a task thread.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace qmrx::legacy {

struct FolderPicked {
  std::filesystem::path folder;
};
struct FolderPickCancelled {};
// No chooser could be started; the window asks for the path as text instead.
struct FolderPickUnavailable {};

using FolderPickResult = std::variant<FolderPicked, FolderPickCancelled, FolderPickUnavailable>;

FolderPickResult pick_folder(const std::string& title);

}  // namespace qmrx::legacy
