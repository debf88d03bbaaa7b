#pragma once
// The engine's view of the notes folder. Every path it acts on is a relative note path
// joined below the notes folder; no symbolic link below the notes folder is ever
// followed, and a target named after a Drive item must consist of valid note names.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/engine/drive_session.h"
#include "util/error.h"

namespace qmrx::sync {

// The full path of a relative path about to be written, renamed or removed: every
// segment a valid note name, and no existing folder on the way a symbolic link.
Result<std::filesystem::path> checked_local_target(const std::filesystem::path& notes_dir, std::string_view relative);
// The same for a path the notes folder already holds (an entry's path): segments need
// only be plain ("." and ".." and empty ones refused).
Result<std::filesystem::path> checked_local_source(const std::filesystem::path& notes_dir, std::string_view relative);

// The whole content of a regular file, or nothing when it is missing, is no regular
// file, is a symbolic link, lies behind one, or cannot be read. Never blocks on a FIFO.
std::optional<std::string> read_local_note(const DriveSession& session, std::string_view relative);

// True when anything exists at the path, or when its folder holds a name equal to its
// last segment letter case ignored. A folder that cannot be listed counts as free. The
// folder is listed once per cycle (`DriveSession::folder_names`), and again when another
// program changed it since; every local change of the engine reports itself there.
bool local_name_taken(const DriveSession& session, std::string_view relative);

// The name itself in the folder, or the first "{stem} ({n}){extension}" from 2 up that
// is not taken letter case ignored, nor `held` when given.
std::string unique_local_name(const DriveSession& session, const std::optional<std::string>& parent,
                              std::string_view name, const std::function<bool(const std::string&)>& held = {});

// True when the metadata of the path itself (not a link's target) can be read.
bool path_exists(const std::filesystem::path& path);
bool is_plain_directory(const std::filesystem::path& path);

// The names of a folder's entries as the file system gives them, sorted.
Result<std::vector<std::string>> list_folder_names(const std::filesystem::path& folder);

// The file-operation lock of the session, held around every local change.
std::unique_lock<std::mutex> lock_files(const DriveSession& session);

}  // namespace qmrx::sync
