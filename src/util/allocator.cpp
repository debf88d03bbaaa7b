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

}  // namespace qmrx
