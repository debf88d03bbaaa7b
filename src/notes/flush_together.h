#pragma once
// Many files flushed to the disk at once and waited for together. Flushes waited for side
// by side share the disk's cache flushes; one after another, each asks for one of its own.

#include <span>

namespace qmrx::notes {

enum class FlushKind {
  Data,  // the content and what is needed to read it back (fdatasync)
  All,   // every change to the file or folder (fsync)
};

// Flushes each of `fds` and waits until all are on the disk; `errors[i]` gets 0 or the errno
// of the flush of `fds[i]`. The flushes are handed to the kernel together through io_uring
// where it is offered (its own workers wait on the disk, without a thread of ours woken for
// each file); elsewhere a few threads of ours wait for them.
void flush_together(std::span<const int> fds, FlushKind kind, std::span<int> errors);

// The two ways, as flush_together takes them. The ring's is false, having flushed nothing,
// when the kernel offers no ring (none built in, or forbidden to the process).
bool flush_through_ring(std::span<const int> fds, FlushKind kind, std::span<int> errors);
void flush_from_threads(std::span<const int> fds, FlushKind kind, std::span<int> errors);

}  // namespace qmrx::notes
