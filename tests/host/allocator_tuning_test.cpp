// The allocator's mapping threshold stays where the program puts it: a block above it is mapped on its own
// (and so given back when freed) even after a far larger block has come and gone, which is what moves the
// threshold up when it is left to glibc.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "host/allocator_tuning.h"

namespace {

void* volatile allocatorTuningSink = nullptr;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(AllocatorTuning, ABlockAboveTheThresholdIsMappedAfterALargerOneWasFreed) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces the C library's";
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

}  // namespace
