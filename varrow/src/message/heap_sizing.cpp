#include "varrow/message/heap_sizing.h"

// Included before the test below: it is a C library header that defines __GLIBC__, which nothing earlier in
// this file may be counted on to have done (a build without the precompiled header would otherwise compile
// this function to nothing, silently).
#include <cstdlib>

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
