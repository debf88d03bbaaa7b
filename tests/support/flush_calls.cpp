#include "support/flush_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace qmrx::testing {
namespace {

std::mutex recording_lock;
bool recording = false;
FlushRecord recorded;

std::string path_of(int fd) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void record_descriptor(int fd) {
  std::lock_guard lock(recording_lock);
  if (!recording) return;
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  (folder ? recorded.folders : recorded.files).push_back(path_of(fd));
}

void record_file_system() {
  std::lock_guard lock(recording_lock);
  if (recording) ++recorded.file_systems;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

FlushCalls::FlushCalls() {
  std::lock_guard lock(recording_lock);
  recorded = {};
  recording = true;
}

FlushCalls::~FlushCalls() {
  std::lock_guard lock(recording_lock);
  recording = false;
}

FlushRecord FlushCalls::record() const {
  std::lock_guard lock(recording_lock);
  return recorded;
}

}  // namespace qmrx::testing

// The binary's own definitions take the place of the C library's for every caller in it.
extern "C" {

int fsync(int fd) {
  qmrx::testing::record_descriptor(fd);
  static const auto call = qmrx::testing::real<int (*)(int)>("fsync");
  return call(fd);
}

int fdatasync(int fd) {
  qmrx::testing::record_descriptor(fd);
  static const auto call = qmrx::testing::real<int (*)(int)>("fdatasync");
  return call(fd);
}

int syncfs(int fd) {
  qmrx::testing::record_file_system();
  static const auto call = qmrx::testing::real<int (*)(int)>("syncfs");
  return call(fd);
}

void sync() {
  qmrx::testing::record_file_system();
  static const auto call = qmrx::testing::real<void (*)()>("sync");
  call();
}
}
