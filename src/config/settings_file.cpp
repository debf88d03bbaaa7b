#include "config/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "notes/files.h"

namespace qmrx::config {
namespace stdfs = std::filesystem;
namespace {

// `file`, or the end of its links when it is one.
Result<stdfs::path> follow_links(const stdfs::path& file) {
  std::error_code ec;
  if (!stdfs::is_symlink(file, ec)) return file;
  auto target = stdfs::canonical(file, ec);
  if (ec) return fail(Error::system(ec).context("following its link"));
  return target;
}

}  // namespace

bool settings_file_absent(const stdfs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
}

Result<std::string> read_settings_bytes(const stdfs::path& file) {
  auto target = follow_links(file);
  if (!target) return fail(std::move(target.error()));
  return notes::read_file_bytes(*target);
}

Result<stdfs::path> settings_save_target(const stdfs::path& file) {
  if (settings_file_absent(file)) return file;
  auto target = follow_links(file);
  if (!target) return fail(std::move(target.error()));
  // Opened as a read would open it: a file the program cannot read is never replaced.
  const int fd = ::open(target->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return fail("not a regular file");
  return std::move(*target);
}

}  // namespace qmrx::config
