#include "util/allocator.h"

#ifdef QMRX_MIMALLOC
#include <mimalloc.h>
#endif

namespace qmrx {

void keep_freed_pages() {
#ifdef QMRX_MIMALLOC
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
