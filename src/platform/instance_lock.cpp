/*
 * Takes an exclusive flock on a lock file and returns an object that keeps the descriptor open
 * until it is destroyed. acquire and acquire_waiting both run acquire_within and differ only in
 * the wait and the sleeper they pass.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace qmrx::platform {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

InstanceLock::Outcome InstanceLock::acquire(const std::filesystem::path& file) {
  return acquire_within(file, std::chrono::milliseconds::zero(), kInstanceLockRetry, real_clock(),
                        [](std::chrono::milliseconds) {});
}

InstanceLock::Outcome InstanceLock::acquire_within(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                                   std::chrono::milliseconds retry, const Clock& clock,
                                                   const Sleeper& sleep) {
  // Opened for writing, created when missing, never truncated; its content is never used.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error::system(errno);
  const SteadyTime deadline = clock.steady_now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Checked only after a failed try, so a zero wait still gets one attempt and is then refused
    // without sleeping.
    if (clock.steady_now() >= deadline) {
      ::close(fd);
      return Refused{};
    }
    sleep(retry);
  }
  // The object now owns the descriptor. O_CLOEXEC keeps it out of started programs, which would
  // otherwise hold the lock on after this process closes it.
  return InstanceLock(fd);
}

InstanceLock::Outcome InstanceLock::acquire_waiting(const std::filesystem::path& file) {
  return acquire_within(file, kInstanceLockWait, kInstanceLockRetry, real_clock(),
                        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

}  // namespace qmrx::platform
