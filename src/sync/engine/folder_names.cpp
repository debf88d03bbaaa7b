/*
 * Caches the lower-cased names of folders together with the modification time they were complete
 * at. `holds` uses a listing only while that time still equals the folder's, and otherwise lists
 * again. A write by the pass is bracketed: `changing` checks that the listing is current, then
 * `added` or `changed` adopts the new time if that check passed for the same folder. `removed`
 * drops the time instead, which forces a new listing.
 */
#include "sync/engine/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Counted, not just recorded: with "A.md" and "a.md" both present the key "a.md" stands at 2,
    // so removing one still leaves the name taken.
    if (name != "." && name != "..") ++names[notes::lowercase_text(name)];
  }
  const int err = errno;
  ::closedir(dir);
  // A null from `readdir` means the end or an error, and only errno tells which. A listing cut
  // short is refused because a name missing from it would look free.
  if (err != 0) return std::nullopt;
  return names;
}

std::optional<std::int64_t> modified_ns(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::string folder_of(std::string_view relative) { return notes::parent_path(relative).value_or(""); }

}  // namespace

bool FolderNames::holds(const std::string& folder, const std::filesystem::path& absolute, std::string_view name) {
  // The time is read before the listing: a change made while listing shows as a newer time.
  const auto time = modified_ns(absolute);
  auto it = folders_.find(folder);
  // A folder whose time cannot be read is listed on each call, since no time can vouch for its
  // names.
  if (it == folders_.end() || !time || it->second.time_ns != time) {
    auto listed = list_folded(absolute);
    if (!listed) {
      folders_.erase(folder);
      return false;
    }
    it = folders_.insert_or_assign(folder, Listing{absolute, time, std::move(*listed)}).first;
  }
  const auto found = it->second.names.find(notes::lowercase_text(name));
  return found != it->second.names.end() && found->second > 0;
}

void FolderNames::changing(std::string_view relative) {
  std::string folder = folder_of(relative);
  changing_.reset();
  const auto it = folders_.find(folder);
  if (it == folders_.end() || !it->second.time_ns) return;
  if (modified_ns(it->second.absolute) != it->second.time_ns) {
    it->second.time_ns.reset();
    return;
  }
  changing_ = std::move(folder);
}

void FolderNames::changed(std::string_view relative) {
  const std::string folder = folder_of(relative);
  const auto it = folders_.find(folder);
  const bool complete = changing_ == folder;
  changing_.reset();
  if (it == folders_.end()) return;
  // The pass's own change moved the folder's time on. The new time stands for the names
  // only when they were complete right before it.
  it->second.time_ns = complete ? modified_ns(it->second.absolute) : std::nullopt;
}

void FolderNames::added(std::string_view relative) {
  const auto it = folders_.find(folder_of(relative));
  // A folder not listed yet gets no listing here: one holding just this name would pass for
  // complete.
  if (it != folders_.end()) ++it->second.names[notes::lowercase_text(notes::path_file_name(relative))];
  changed(relative);
}

void FolderNames::removed(std::string_view relative) {
  const std::string folder = folder_of(relative);
  if (const auto it = folders_.find(folder); it != folders_.end()) {
    const auto found = it->second.names.find(notes::lowercase_text(notes::path_file_name(relative)));
    if (found != it->second.names.end() && --found->second <= 0) it->second.names.erase(found);
    it->second.time_ns.reset();
  }
  // The slash keeps "ab/x" cached when "a" goes, while "a" itself is matched by equality and "a/x"
  // by the prefix.
  const std::string prefix = std::string(relative) + "/";
  std::erase_if(folders_, [&](const auto& folder) { return folder.first == relative || folder.first.starts_with(prefix); });
  changing_.reset();
}

}  // namespace qmrx::sync
