/*
 * Checks the heap's order against std::sort, and its behaviour at the limit and when empty.
 */
#include "engine/build/item_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/store/engine_fault.h"

namespace kv::engine {
namespace {

// The byte values are 0x00, 0x50, 0xA0 and 0xF0, so a signed comparison would put the last two
// first. At size 1 the 500 items share four values, which tests duplicates heavily. The fixed seed
// makes runs repeatable.
TEST(SorterItemHeapTest, PopsItemsInUnsignedByteOrder) {
  std::mt19937 rng(17);
  for (size_t size : {1u, 3u, 16u}) {
    ItemHeap heap(size, 1000);
    std::vector<std::vector<uint8_t>> items(500, std::vector<uint8_t>(size));
    for (auto& item : items) {
      // Bytes above 0x7F must sort after the lower ones.
      for (uint8_t& b : item) b = static_cast<uint8_t>(rng() % 4 * 0x50);
      heap.Push(item.data());
    }
    std::sort(items.begin(), items.end());
    std::vector<uint8_t> out(size);
    for (const auto& expected : items) {
      ASSERT_FALSE(heap.empty());
      heap.Pop(out.data());
      ASSERT_EQ(out, expected);
    }
    EXPECT_TRUE(heap.empty());
  }
}

TEST(SorterItemHeapTest, HoldsAtMostItsLimit) {
  ItemHeap heap(2, 5);
  uint8_t item[2] = {9, 9};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(heap.full());
    heap.Push(item);
  }
  EXPECT_TRUE(heap.full());
  EXPECT_THROW(heap.Push(item), EngineFault);
  heap.Release();
  EXPECT_TRUE(heap.empty());
  // Release leaves an empty heap, so Pop faults even with a null target.
  EXPECT_THROW(heap.Pop(nullptr), EngineFault);
}

}  // namespace
}  // namespace kv::engine
