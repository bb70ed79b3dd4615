#include "host/allocator_tuning.h"

#include <malloc.h>

namespace tolvane::host {

bool tuneAllocator() {
#if defined(__GLIBC__)
  // Setting either threshold by hand turns off glibc's moving of both; the trim threshold stays at its
  // default, so free memory at a heap's top is given back as before.
  return mallopt(M_MMAP_THRESHOLD, int(kMappedFromBytes)) == 1 && mallopt(M_ARENA_MAX, kArenas) == 1;
#else
  return false;
#endif
}

}  // namespace tolvane::host
