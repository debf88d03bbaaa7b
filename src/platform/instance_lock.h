#pragma once
// The single-instance lock: an exclusive, non-blocking flock on the whole lock file, held
// for as long as the object lives.

#include <chrono>
#include <filesystem>
#include <functional>
#include <variant>

#include "util/error.h"
#include "util/time.h"

namespace qmrx::platform {

// How long a start waits for an instance that holds the lock: one that is ending lets go
// within moments, one that runs never does.
inline constexpr std::chrono::seconds kInstanceLockWait{4};
inline constexpr std::chrono::milliseconds kInstanceLockRetry{20};

class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

  struct Refused {};
  using Outcome = std::variant<InstanceLock, Refused, Error>;
  using Sleeper = std::function<void(std::chrono::milliseconds)>;

  // The lock, `Refused` when another process holds it, or the error of opening the file.
  static Outcome acquire(const std::filesystem::path& file);
  // The same, asking again every `retry` while another process holds the lock, until `wait`
  // has passed on `clock`.
  static Outcome acquire_within(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                std::chrono::milliseconds retry, const Clock& clock, const Sleeper& sleep);
  // With the real clock and the waits above.
  static Outcome acquire_waiting(const std::filesystem::path& file);

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qmrx::platform
