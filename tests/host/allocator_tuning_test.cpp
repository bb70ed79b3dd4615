// The allocator's mapping threshold stays where the program puts it: a block above it is mapped on its own
// (and so given back when freed) even after a far larger block has come and gone, which is what moves the
// threshold up when it is left to glibc; and threads started together share the capped number of heaps
// instead of taking one each.
#include <gtest/gtest.h>
#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sanitizer_allocator.h"
#include "host/allocator_tuning.h"

namespace {

void* volatile allocatorTuningSink = nullptr;

TEST(AllocatorTuning, ABlockAboveTheThresholdIsMappedAfterALargerOneWasFreed) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
  ASSERT_TRUE(tolvane::host::tuneAllocator());
  constexpr size_t kPage = 24 * 1024 * 1024;  // a fine fax page as RGBA is about 15 MB
  allocatorTuningSink = std::malloc(kPage);
  std::memset(allocatorTuningSink, 1, kPage);
  std::free(allocatorTuningSink);
  constexpr size_t kBlock = 2 * 1024 * 1024;
  static_assert(kBlock > tolvane::host::kMappedFromBytes);
  const size_t mappedBefore = mallinfo2().hblkhd;
  allocatorTuningSink = std::malloc(kBlock);
  std::memset(allocatorTuningSink, 1, kBlock);
  EXPECT_GE(mallinfo2().hblkhd, mappedBefore + kBlock) << "the block came out of the heap";
  std::free(allocatorTuningSink);
  EXPECT_EQ(mallinfo2().hblkhd, mappedBefore) << "freed, it is no longer mapped";
}

// The heaps the allocator has, as its own report counts them.
int allocatorTuningHeaps() {
  char* text = nullptr;
  size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  malloc_info(0, report);
  std::fclose(report);
  int heaps = 0;
  const std::string all(text, size);
  for (size_t at = all.find("<heap nr="); at != std::string::npos; at = all.find("<heap nr=", at + 1)) ++heaps;
  std::free(text);
  return heaps;
}

TEST(AllocatorTuning, ThreadsStartedTogetherShareTheCappedHeaps) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
  ASSERT_TRUE(tolvane::host::tuneAllocator());
  const int before = allocatorTuningHeaps();
  constexpr int kThreads = 12;
  std::barrier allHolding(kThreads + 1);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&allHolding] {
      void* held = std::malloc(4096);
      std::memset(held, 1, 4096);
      allHolding.arrive_and_wait();  // every thread holds its block at once
      allHolding.arrive_and_wait();
      std::free(held);
    });
  allHolding.arrive_and_wait();
  const int during = allocatorTuningHeaps();
  allHolding.arrive_and_wait();
  threads.clear();
  EXPECT_LE(during, std::max(before, tolvane::host::kArenas)) << "before: " << before;
}

}  // namespace
