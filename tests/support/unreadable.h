#pragma once
// Files and folders that cannot be read, also where the tests run as root: an `Unreadable`
// has mode 0, and while a `ReadingByModes` lives, this thread lacks the rights that let
// root read past modes, so it meets them as any user would. Declare both after the folders
// they guard, so that those are removed with the modes and rights back.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

namespace qmrx::testing {

class ReadingByModes {
 public:
  ReadingByModes() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~ReadingByModes() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  ReadingByModes(const ReadingByModes&) = delete;
  ReadingByModes& operator=(const ReadingByModes&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// Mode 0 while it lives, so that the folder it guards can be removed afterwards.
class Unreadable {
 public:
  explicit Unreadable(std::filesystem::path path) : path_(std::move(path)) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) mode_ = st.st_mode & 07777;
    ::chmod(path_.c_str(), 0);
  }
  ~Unreadable() { ::chmod(path_.c_str(), mode_); }
  Unreadable(const Unreadable&) = delete;
  Unreadable& operator=(const Unreadable&) = delete;

 private:
  std::filesystem::path path_;
  mode_t mode_ = 0755;
};

}  // namespace qmrx::testing
