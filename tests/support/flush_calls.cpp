/*
 * Stands in for the C library's fsync, fdatasync, syncfs and sync, so that a test can see which
 * flushes were asked for. Each call notes itself in one process-wide record behind a mutex, then
 * goes on to the library's function unless a file flush has been told to fail. FlushCalls switches
 * the recording on and off; outside its lifetime the calls pass straight through.
 */
#include "support/flush_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

namespace qmrx::testing {
namespace {

std::mutex recording_lock;
bool recording = false;
FlushRecord recorded;
std::optional<std::pair<std::string, int>> failing;  // the text whose flush fails, and how

std::string path_of(int fd) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Asks for one byte more than the text, so that a longer file shows by its count: for "abc" the
// buffer holds 4, and a file "abcd" reads 4 instead of 3. pread leaves the descriptor's offset
// where the caller had it.
bool holds(int fd, const std::string& text) {
  std::string bytes(text.size() + 1, '\0');
  return ::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(text.size()) &&
         bytes.compare(0, text.size(), text) == 0;
}

// Records the flush of `fd`; the errno it is to fail with, or 0.
int record_descriptor(int fd) {
  std::lock_guard lock(recording_lock);
  if (!recording) return 0;
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  (folder ? recorded.folders : recorded.files).push_back(path_of(fd));
  return !folder && failing && holds(fd, failing->first) ? failing->second : 0;
}

// The real call, unless the flush is to fail.
int flush_or_fail(int fd, int (*flush)(int)) {
  if (const int error = record_descriptor(fd)) {
    errno = error;
    return -1;
  }
  return flush(fd);
}

void record_file_system() {
  std::lock_guard lock(recording_lock);
  if (recording) ++recorded.file_systems;
}

template <class F>
F real(const char* name) {
  // RTLD_NEXT skips this binary's own definition; calling the function by name would recurse.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

FlushCalls::FlushCalls() {
  // The record is global, so use one instance at a time: a second would clear the first's.
  std::lock_guard lock(recording_lock);
  recorded = {};
  failing.reset();
  recording = true;
}

FlushCalls::~FlushCalls() {
  std::lock_guard lock(recording_lock);
  recording = false;
  failing.reset();
}

FlushRecord FlushCalls::record() const {
  std::lock_guard lock(recording_lock);
  return recorded;
}

void FlushCalls::fail_files_holding(std::string text, int error) {
  std::lock_guard lock(recording_lock);
  failing.emplace(std::move(text), error);
}

}  // namespace qmrx::testing

// The binary's own definitions take the place of the C library's for every caller in it.
extern "C" {

int fsync(int fd) {
  static const auto call = qmrx::testing::real<int (*)(int)>("fsync");
  return qmrx::testing::flush_or_fail(fd, call);
}

int fdatasync(int fd) {
  static const auto call = qmrx::testing::real<int (*)(int)>("fdatasync");
  return qmrx::testing::flush_or_fail(fd, call);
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
