#pragma once
// How the allocator treats the memory the process frees.

namespace qmrx {

// Keeps the pages the calling thread frees for its next allocations instead of handing them
// back to the system within milliseconds: every sync pass frees and takes again the same tens
// of megabytes (the scan, the planner's tables), and giving them back only to fault them in
// again cost a pass after one edit a third of its processor time. Only this thread's: it
// allocates from then on in an address range of its own that is never decommitted, so what
// the other threads free still goes back. Where the
// system refuses that range, every thread keeps its freed pages. Does nothing under another
// allocator (the sanitizers' own).
void keep_freed_pages();

// Takes the allocator's memory in 2 MiB pages where the system grants them on request
// (transparent huge pages in "madvise" mode), and commits each thread's first segment at
// once, so also in large pages: the start-up's allocations, the renderer's and its shader
// compiler's included, then fault in one page where they faulted in hundreds, which was
// about a fifth of the processor time to the first frame, for about 20 MiB more resident
// memory. Must run before the allocator's first allocation (the program's pre-init hook).
void prefer_large_pages();

}  // namespace qmrx
