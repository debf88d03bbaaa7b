#pragma once
// The single-instance lock: an exclusive, non-blocking flock on the whole lock file, held
// for as long as the object lives.

#include <filesystem>
#include <variant>

#include "util/error.h"

namespace qmrx::platform {

class InstanceLock {
 public:
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

  struct Refused {};
  // The lock, `Refused` when another process holds it, or the error of opening the file.
  static std::variant<InstanceLock, Refused, Error> acquire(const std::filesystem::path& file);

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qmrx::platform
