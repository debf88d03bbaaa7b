#include "util/allocator.h"

#ifdef QMRX_MIMALLOC
#include <mimalloc.h>
#include <sys/sysinfo.h>

#include <cstddef>
#include <optional>
#endif

namespace qmrx {

#ifdef QMRX_MIMALLOC
namespace {

// Address space for the threads that keep their freed pages, reserved once for the process.
// None when the system refuses it (a strict overcommit policy, an address-space limit).
std::optional<mi_arena_id_t> kept_pages_arena() {
  static const std::optional<mi_arena_id_t> arena = []() -> std::optional<mi_arena_id_t> {
    // Only what a thread touches becomes resident. A heap of such an arena cannot take
    // memory from outside it, so the reservation is all the memory the machine has.
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    const std::size_t size = (std::size_t(info.totalram) + info.totalswap) * info.mem_unit;
    mi_arena_id_t id{};
    // Committed from the start, so the allocator never decommits it.
    if (mi_reserve_os_memory_ex(size, /*commit=*/true, /*allow_large=*/false, /*exclusive=*/true, &id) != 0) {
      return std::nullopt;
    }
    return id;
  }();
  return arena;
}

}  // namespace
#endif

void keep_freed_pages() {
#ifdef QMRX_MIMALLOC
  if (const auto arena = kept_pages_arena()) {
    if (mi_heap_t* heap = mi_heap_new_in_arena(*arena)) {
      mi_heap_set_default(heap);
      return;
    }
  }
  mi_option_disable(mi_option_allow_decommit);
#endif
}

void prefer_large_pages() {
#ifdef QMRX_MIMALLOC
  mi_option_enable(mi_option_large_os_pages);
  mi_option_set(mi_option_eager_commit_delay, 0);
#endif
}

}  // namespace qmrx
