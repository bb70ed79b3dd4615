#include "varrow/message/heap_sizing.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varrow {

void keepFreedHeapForMessages() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_TOP_PAD, 1 << 20);
#endif
}

}  // namespace varrow
