#pragma once
// Whether a folder can become the notes folder: it must be a folder (created when missing),
// and neither the data folder itself nor anything inside its internal folder, where the
// sync database, the trash and the window state live.

#include <filesystem>
#include <optional>
#include <string>

#include "config/data_paths.h"

namespace qmrx::app {

// Creates the folder with its missing parents; the reason (English) when it cannot be used.
std::optional<std::string> prepare_notes_folder(const std::filesystem::path& folder, const config::Paths& paths);

}  // namespace qmrx::app
