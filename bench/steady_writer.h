#pragma once
// Another program's steady writes to the disk, for benches that flush what they write: a
// child process that writes a file in 1 MiB blocks and waits for each to reach the disk,
// in a loop, until this object goes. A flush of the whole file system would wait for its
// writes; a flush of one's own files should not. Being a child process, its processor
// time counts neither in the bench's own nor in a reference program's.

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qmrx::bench {

class SteadyWriter {
 public:
  static constexpr std::size_t kBlock = 1 << 20;
  // The file is emptied and written again from its start once it holds this much.
  static constexpr std::size_t kWrap = 256u << 20;

  // Starts writing the file `path` (on the file system the bench writes to).
  explicit SteadyWriter(const std::filesystem::path& path) : path_(path) {
    // The count of bytes written is shared with the child.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) std::abort();
    written_ = new (shared) std::atomic<std::uint64_t>(0);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) write_forever();
    start_ = std::chrono::steady_clock::now();
  }
  SteadyWriter(const SteadyWriter&) = delete;
  SteadyWriter& operator=(const SteadyWriter&) = delete;

  ~SteadyWriter() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::unlink(path_.c_str());
    ::munmap(written_, sizeof(*written_));
  }

  // Megabytes written and flushed per second since it started.
  double megabytes_per_second() const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return seconds > 0 ? static_cast<double>(written_->load()) / 1e6 / seconds : 0.0;
  }

 private:
  [[noreturn]] void write_forever() {
    // Ends with the bench, however the bench ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) ::_exit(1);
    static char block[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) block[i] = static_cast<char>('a' + i % 26);
    std::size_t size = 0;
    while (true) {
      if (size >= kWrap) {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) ::_exit(1);
        size = 0;
      }
      if (::write(fd, block, kBlock) != static_cast<ssize_t>(kBlock) || ::fsync(fd) != 0) ::_exit(1);
      size += kBlock;
      written_->fetch_add(kBlock);
    }
  }

  std::filesystem::path path_;
  std::atomic<std::uint64_t>* written_ = nullptr;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point start_;
};

// Runs `measure` twice, each after a line naming its condition: with the disk quiet, then
// with a steady writer writing into `folder` beside it.
template <class F>
void in_both_conditions(const std::filesystem::path& folder, F&& measure) {
  fmt::print("condition: quiet\n");
  measure();
  SteadyWriter writer(folder / "steady-writer.bin");
  fmt::print("condition: with a steady writer beside it (a child process writing 1 MiB blocks and flushing each, "
             "on the same file system)\n");
  measure();
  fmt::print("  the writer wrote and flushed {:.1f} MB/s meanwhile\n", writer.megabytes_per_second());
}

}  // namespace qmrx::bench
