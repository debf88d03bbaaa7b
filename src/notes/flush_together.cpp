#include "notes/flush_together.h"

#include <liburing.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace qmrx::notes {
namespace {

// As many flushes waited for at once as this many waiters: more cost more in wake-ups than
// the cache flushes they share save.
constexpr unsigned kWaiters = 8;
// Flushes handed to the kernel and not yet ended, at most.
constexpr unsigned kRingEntries = 256;

int flush_one(int fd, FlushKind kind) {
  return (kind == FlushKind::Data ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : errno;
}

}  // namespace

void flush_from_threads(std::span<const int> fds, FlushKind kind, std::span<int> errors) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < fds.size(); i = next++) errors[i] = flush_one(fds[i], kind);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < std::min<std::size_t>(fds.size(), kWaiters); ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // without threads to spare, fewer do the work
    }
  }
  work();
}

bool flush_through_ring(std::span<const int> fds, FlushKind kind, std::span<int> errors) {
  io_uring ring{};
  const auto entries = static_cast<unsigned>(std::min<std::size_t>(fds.size(), kRingEntries));
  if (io_uring_queue_init(entries, &ring, 0) != 0) return false;
  // A flush blocks the kernel's worker that runs it, and the kernel starts another for the
  // next one queued: without a bound it would start one per flush.
  unsigned workers[2] = {kWaiters, kWaiters};
  io_uring_register_iowq_max_workers(&ring, workers);
  const unsigned flags = kind == FlushKind::Data ? IORING_FSYNC_DATASYNC : 0;
  std::vector<bool> ended(fds.size(), false);
  std::size_t queued = 0, done = 0;
  bool broken = false;
  while (done < fds.size()) {
    while (queued < fds.size() && queued - done < entries) {
      io_uring_sqe* sqe = io_uring_get_sqe(&ring);
      if (sqe == nullptr) break;
      io_uring_prep_fsync(sqe, fds[queued], flags);
      io_uring_sqe_set_data64(sqe, queued);
      ++queued;
    }
    const int submitted = io_uring_submit_and_wait(&ring, 1);
    if (submitted < 0 && submitted != -EINTR) {
      broken = true;
      break;
    }
    unsigned head = 0, seen = 0;
    io_uring_cqe* cqe = nullptr;
    io_uring_for_each_cqe(&ring, head, cqe) {
      const std::size_t i = io_uring_cqe_get_data64(cqe);
      errors[i] = cqe->res < 0 ? -cqe->res : 0;
      ended[i] = true;
      ++seen;
    }
    io_uring_cq_advance(&ring, seen);
    done += seen;
  }
  io_uring_queue_exit(&ring);
  // The ring failed on the way: what has not ended is flushed here (twice does no harm).
  if (broken) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!ended[i]) errors[i] = flush_one(fds[i], kind);
    }
  }
  return true;
}

void flush_together(std::span<const int> fds, FlushKind kind, std::span<int> errors) {
  if (fds.empty()) return;
  // Asked again each time: a refused ring costs one system call a batch.
  if (!flush_through_ring(fds, kind, errors)) flush_from_threads(fds, kind, errors);
}

}  // namespace qmrx::notes
