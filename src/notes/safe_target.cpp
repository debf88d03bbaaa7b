#include "notes/safe_target.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

// An unnamed file is given its name by its descriptor or, where the kernel refuses that,
// through its link in /proc; without /proc mounted files are written under temporary names.
bool unnamed_files_can_be_linked() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

int link_through_proc(int fd, const FolderFd& folder, const std::string& name) {
  const std::string self = fmt::format("/proc/self/fd/{}", fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Linking by the descriptor saves the lookup of its /proc link. Kernels before 6.10 allow it
// only with CAP_DAC_READ_SEARCH and answer ENOENT, as they do for a folder removed meanwhile:
// the way through /proc tells the two apart, and once it succeeds where the other did not,
// it is the only way taken.
int link_unnamed(int fd, const FolderFd& folder, const std::string& name) {
  static std::atomic<bool> by_descriptor{true};
  if (by_descriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder.get(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    const int err = link_through_proc(fd, folder, name);
    if (err != ENOENT) by_descriptor.store(false, std::memory_order_relaxed);
    return err;
  }
  return link_through_proc(fd, folder, name);
}

// Fills the new file `fd`; on failure closes it (the caller removes a name it has).
Result<void> fill(int fd, std::optional<mode_t> mode, std::string_view bytes) {
  // The creation mode is filtered by the umask; a replaced file keeps its mode exactly.
  Result<void> written;
  if (mode && ::fchmod(fd, *mode) != 0) written = fail_errno(errno);
  if (written) written = fs::write_all(fd, bytes);
  // The disk write starts now, so the flush before the placing mostly finds it done.
  if (written) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!written) ::close(fd);
  return written;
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

void flush_folder(const FolderFd& folder) { ::fsync(folder.get()); }

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temp_(std::move(other.temp_)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    temp_ = std::move(other.temp_);
  }
  return *this;
}

PendingFile::~PendingFile() { close(); }

void PendingFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<PendingFile> PendingFile::write(const FolderFd& folder, TempNames& names, std::optional<mode_t> mode,
                                       std::string_view bytes) {
  if (!unnamed_files_can_be_linked()) return write_named(folder, names, mode, bytes);
  const int fd = ::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) {
    // A file system without unnamed files (older kernels take the flag for O_DIRECTORY).
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return write_named(folder, names, mode, bytes);
    return fail_errno(errno);
  }
  if (auto filled = fill(fd, mode, bytes); !filled) return fail(std::move(filled.error()));
  return PendingFile(fd, {});
}

Result<PendingFile> PendingFile::write_named(const FolderFd& folder, TempNames& names, std::optional<mode_t> mode,
                                             std::string_view bytes) {
  std::string temp = names.next();
  const int fd =
      ::openat(folder.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return fail_errno(errno);
  if (auto filled = fill(fd, mode, bytes); !filled) {
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return fail(std::move(filled.error()));
  }
  return PendingFile(fd, std::move(temp));
}

int PendingFile::flush() const { return ::fdatasync(fd_) == 0 ? 0 : errno; }

Result<bool> PendingFile::place(const FolderFd& folder, const std::string& target_name, bool replace,
                                TempNames& names) {
  if (temp_.empty()) {
    const int err = link_unnamed(fd_, folder, target_name);
    if (err == 0) {
      close();
      return true;
    }
    if (err != EEXIST) return fail_errno(err);
    if (!replace) return false;
    // Only a rename replaces what is there in one step: the file takes a temporary name first.
    std::string temp = names.next();
    if (const int linked = link_unnamed(fd_, folder, temp); linked != 0) return fail_errno(linked);
    temp_ = std::move(temp);
  }
  int err = 0;
  if (!replace) {
    err = fs::rename_no_replace_at(folder.get(), temp_.c_str(), folder.get(), target_name.c_str());
  } else if (::renameat(folder.get(), temp_.c_str(), folder.get(), target_name.c_str()) != 0) {
    err = errno;
  }
  if (err == 0) {
    temp_.clear();
    close();
    return true;
  }
  if (!replace && err == EEXIST) return false;
  return fail_errno(err);
}

void PendingFile::discard(const FolderFd& folder) {
  if (!temp_.empty()) ::unlinkat(folder.get(), temp_.c_str(), 0);
  temp_.clear();
  close();
}

}  // namespace qmrx::notes
