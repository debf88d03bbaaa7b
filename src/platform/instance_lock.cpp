#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qmrx::platform {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::variant<InstanceLock, InstanceLock::Refused, Error> InstanceLock::acquire(const std::filesystem::path& file) {
  // Opened for writing, created when missing, never truncated; its content is never used.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error::system(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Refused{};
  }
  return InstanceLock(fd);
}

}  // namespace qmrx::platform
