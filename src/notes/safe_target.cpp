#include "notes/safe_target.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "notes/files.h"
#include "util/fs.h"

namespace qmrx::notes {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens one folder inside `parent`: none for a link, after creating it when asked.
Result<std::optional<FolderFd>> open_child(int parent, const std::string& name, bool create) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT || !create) return fail_errno(errno);
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno(errno);
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
  }
  if (S_ISLNK(st.st_mode)) return std::optional<FolderFd>();
  if (!S_ISDIR(st.st_mode)) return fail_errno(create ? EEXIST : ENOTDIR);
  const int fd = ::openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0) {
    // Replaced by a link since the check.
    if (errno == ELOOP) return std::optional<FolderFd>();
    return fail_errno(errno);
  }
  return std::optional<FolderFd>(FolderFd(fd));
}

}  // namespace

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderFd::~FolderFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FolderFd> open_root_folder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  return FolderFd(fd);
}

Result<std::optional<FolderFd>> open_folder_below(const FolderFd& root, std::string_view relative, bool create) {
  const int fd = ::dup(root.get());
  if (fd < 0) return fail_errno(errno);
  FolderFd current(fd);
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
    auto child = open_child(current.get(), name, create);
    if (!child) return fail(std::move(child.error()));
    if (!*child) return child;
    current = std::move(**child);
  }
  return std::optional<FolderFd>(std::move(current));
}

TargetState target_state(const FolderFd& folder, std::string_view name) {
  struct stat st {};
  if (::fstatat(folder.get(), std::string(name).c_str(), &st, 0) != 0) return {};
  return {true, S_ISDIR(st.st_mode), S_ISREG(st.st_mode) ? std::optional<mode_t>(st.st_mode & 07777) : std::nullopt};
}

TempNames::TempNames() : prefix_(notes::temp_file_name()) {
  prefix_.resize(prefix_.size() - 16);  // room for the counter's 16 digits
}

std::string TempNames::next() { return fmt::format("{}{:016x}", prefix_, counter_++); }

Result<void> write_temp_in(const FolderFd& folder, const std::string& temp, std::optional<mode_t> mode,
                           std::string_view bytes) {
  const int fd =
      ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return fail_errno(errno);
  // The creation mode is filtered by the umask; a replaced file keeps its mode exactly.
  Result<void> written;
  if (mode && ::fchmod(fd, *mode) != 0) written = fail_errno(errno);
  if (written) written = fs::write_all(fd, bytes);
  // The disk write starts now, so the flush before the rename mostly finds it done.
  if (written) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::close(fd) != 0 && written) written = fail_errno(errno);
  if (!written) {
    discard_temp_in(folder, temp);
    return fail(std::move(written.error()));
  }
  return {};
}

int flush_temp_in(const FolderFd& folder, const std::string& temp) {
  const int fd = ::openat(folder.get(), temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  const int flushed = ::fdatasync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return flushed;
}

void flush_folder(const FolderFd& folder) { ::fsync(folder.get()); }

Result<bool> commit_temp_in(const FolderFd& folder, const std::string& temp, const std::string& target_name,
                            bool replace) {
  int err = 0;
  if (!replace) {
    err = fs::rename_no_replace_at(folder.get(), temp.c_str(), folder.get(), target_name.c_str());
  } else if (::renameat(folder.get(), temp.c_str(), folder.get(), target_name.c_str()) != 0) {
    err = errno;
  }
  if (err == 0) return true;
  discard_temp_in(folder, temp);
  if (!replace && err == EEXIST) return false;
  return fail_errno(err);
}

void discard_temp_in(const FolderFd& folder, const std::string& temp) { ::unlinkat(folder.get(), temp.c_str(), 0); }

}  // namespace qmrx::notes
