// Memory freed under a block that stays live is resident until the heap is trimmed; the program's trimmer
// gives it back on its timer, without waiting for the heap's top to come free.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/clock.h"
#include "sanitizer_allocator.h"
#include "host/heap_trim.h"

namespace {

size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

TEST(HeapTrim, FreedMemoryUnderALiveBlockGoesBackOnTheTimer) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
  base::ScopedVirtualClock clock;
  tolvane::host::HeapTrimmer trimmer;
  // 48 MB of small blocks, as a closed screen's widgets, texts and pictures leave them, with one block
  // allocated after them that stays: the heap's top never comes free.
  constexpr size_t kBlock = 4096, kBlocks = 48 * 256;
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(std::malloc(kBlock));
    std::memset(blocks.back(), 1, kBlock);
  }
  void* live = std::malloc(kBlock);
  std::memset(live, 1, kBlock);
  for (void* block : blocks) std::free(block);
  const size_t freed = residentBytes();

  clock->advance(tolvane::host::kHeapTrimIntervalMs - 1);
  EXPECT_GT(residentBytes() + 8 * 1024 * 1024, freed) << "trimmed before its time";
  clock->advance(1);
  EXPECT_LT(residentBytes() + 32 * 1024 * 1024, freed) << "the freed blocks stayed resident";
  std::free(live);
}

}  // namespace
