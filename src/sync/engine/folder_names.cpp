#include "sync/engine/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "notes/paths.h"

namespace qmrx::sync {
namespace {

// Unsorted: only membership counts here.
std::optional<std::unordered_map<std::string, int>> list_folded(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return std::nullopt;
  }
  std::unordered_map<std::string, int> names;
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") ++names[notes::lowercase_text(name)];
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return std::nullopt;
  return names;
}

std::string folder_of(std::string_view relative) { return notes::parent_path(relative).value_or(""); }

}  // namespace

bool FolderNames::holds(const std::string& folder, const std::filesystem::path& absolute, std::string_view name) {
  auto it = folders_.find(folder);
  if (it == folders_.end()) {
    auto listed = list_folded(absolute);
    if (!listed) return false;
    it = folders_.emplace(folder, std::move(*listed)).first;
  }
  const auto found = it->second.find(notes::lowercase_text(name));
  return found != it->second.end() && found->second > 0;
}

void FolderNames::added(std::string_view relative) {
  const auto it = folders_.find(folder_of(relative));
  if (it != folders_.end()) ++it->second[notes::lowercase_text(notes::path_file_name(relative))];
}

void FolderNames::removed(std::string_view relative) {
  if (const auto it = folders_.find(folder_of(relative)); it != folders_.end()) {
    const auto found = it->second.find(notes::lowercase_text(notes::path_file_name(relative)));
    if (found != it->second.end() && --found->second <= 0) it->second.erase(found);
  }
  const std::string prefix = std::string(relative) + "/";
  std::erase_if(folders_, [&](const auto& folder) { return folder.first == relative || folder.first.starts_with(prefix); });
}

}  // namespace qmrx::sync
