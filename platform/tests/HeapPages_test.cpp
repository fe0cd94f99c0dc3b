// The heap policy is seen through the allocator's own account: a block
// of several megabytes comes from the heap and its pages stay there once
// it is freed, where the defaults map it apart and unmap it on free.
#include "HeapPages.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(HeapPages, AFreedLargeBlockStaysInTheHeapForTheNextRequest) {
  if (!plat::KeepFreedHeapPages()) GTEST_SKIP() << "the allocator takes no policy";
  const std::size_t size = std::size_t{8} << 20;
  static_assert(std::size_t{8} << 20 < plat::HeapMapThreshold);
  const struct mallinfo2 before = mallinfo2();
  void* block = std::malloc(size);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, size);
  // The block must really be made and freed, not left out as unused.
  asm volatile("" : : "r"(block) : "memory");
  const struct mallinfo2 held = mallinfo2();
  if (held.uordblks == before.uordblks && held.hblkhd == before.hblkhd)
    GTEST_SKIP() << "the allocator keeps no account of its own";
  EXPECT_EQ(held.hblkhd, before.hblkhd) << "the block has a mapping of its own";
  std::free(block);
  const struct mallinfo2 after = mallinfo2();
  EXPECT_GE(after.arena, held.arena) << "the freed pages went back to the system";
}

}  // namespace
