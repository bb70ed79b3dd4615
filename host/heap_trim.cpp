#include "host/heap_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvane::host {

HeapTrimmer::HeapTrimmer(qint64 intervalMs) {
  timer_.start(intervalMs, [] { trimNow(); }, /*repeat=*/true);
}

bool HeapTrimmer::trimNow() {
#if defined(__GLIBC__)
  malloc_trim(0);
  return true;
#else
  return false;
#endif
}

}  // namespace tolvane::host
