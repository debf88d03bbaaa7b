#include "legacy/legacy_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/ascii.h"

namespace qmrx::legacy {
namespace {

std::optional<mode_t> lstat_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode;
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused right after.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail_errno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      const int err = errno;
      ::close(fd);
      return fail_errno(err);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool is_regular_file_no_follow(const std::filesystem::path& path) {
  const auto mode = lstat_mode(path);
  return mode && S_ISREG(*mode);
}

bool is_folder_no_follow(const std::filesystem::path& path) {
  const auto mode = lstat_mode(path);
  return mode && S_ISDIR(*mode);
}

std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  std::ranges::sort(names);
  return names;
}

std::optional<std::string> find_name_ignoring_ascii_case(const std::filesystem::path& folder,
                                                         std::string_view name) {
  const std::vector<std::string> names = sorted_entry_names(folder);
  if (std::ranges::binary_search(names, name)) return std::string(name);
  for (const std::string& entry : names) {
    if (equals_ascii_ignoring_case(entry, name)) return entry;
  }
  return std::nullopt;
}

}  // namespace qmrx::legacy
