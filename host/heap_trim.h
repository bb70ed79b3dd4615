#pragma once

#include <QtGlobal>

#include <cstddef>

#include "base/clock.h"

// Gives the heaps' free memory back to the system now and then.

namespace tolvane::host {

// How often the heaps are trimmed. A screen, a call or a meeting that has closed leaves its freed memory
// with the allocator, which keeps it resident until something of the same size is asked for again; within
// this long of going idle the program is back near its signed-in size.
inline constexpr qint64 kHeapTrimIntervalMs = 15000;

// Hands the free pages of every heap back to the system on the clock's timer. glibc gives back only what
// lies at the top of a heap by itself; what a closed screen freed in the middle, under something still
// live, stays resident until a trim. A trim touches only free memory (it locks each heap for the length
// of a walk over its free blocks, a millisecond or two) and costs at most a page fault later for what is
// asked for again, so it runs unconditionally: the allocator's own counts cannot tell memory already given
// back from memory held.
class HeapTrimmer {
 public:
  explicit HeapTrimmer(qint64 intervalMs = kHeapTrimIntervalMs);
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

  // Trims at once; false where the allocator has no trim (another allocator in the process, such as a
  // sanitizer's, or not glibc).
  static bool trimNow();

 private:
  base::ClockTimer timer_;
};

}  // namespace tolvane::host
