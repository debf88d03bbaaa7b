#pragma once
// How the allocator treats the memory the process frees.

namespace qmrx {

// Keeps freed pages for the next allocations instead of handing them back to the system
// within milliseconds: every sync pass frees and takes again the same tens of megabytes
// (the scan, the planner's tables), and giving them back only to fault them in again cost
// a pass after one edit a third of its processor time. Segments freed whole still go
// back. Does nothing under another allocator (the sanitizers' own).
void keep_freed_pages();

}  // namespace qmrx
