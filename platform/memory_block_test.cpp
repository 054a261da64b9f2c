/*
 * Exercises blocks through allocation, resizing, release and destruction, and asks CopyOf what
 * their handles still name. Handles come from one table shared by the whole process, so the tests
 * compare them with each other and with 0 instead of expecting fixed numbers.
 */
#include "platform/memory_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kv::platform {
namespace {

TEST(MemoryBlockTest, ResizeKeepsTheHandleAndTheBytesThatFitAndZeroesNewOnes) {
  MemoryBlock block;
  EXPECT_EQ(block.handle(), 0u);
  EXPECT_EQ(block.size(), 0u);
  ASSERT_TRUE(block.Resize(4));
  const MemoryHandle handle = block.handle();
  ASSERT_NE(handle, 0u);
  std::memcpy(block.data(), "abcd", 4);
  ASSERT_TRUE(block.Resize(6));
  EXPECT_EQ(block.handle(), handle);
  EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + 6),
            (std::vector<uint8_t>{'a', 'b', 'c', 'd', 0, 0}));
  // Shrinking drops the tail but must keep the handle, so the copy below holds just the first two
  // bytes.
  ASSERT_TRUE(block.Resize(2));
  EXPECT_EQ(block.handle(), handle);
  EXPECT_EQ(MemoryBlock::CopyOf(handle), (std::vector<uint8_t>{'a', 'b'}));
}

TEST(MemoryBlockTest, ReleasedAndDestroyedBlocksNoLongerAnswerToTheirHandles) {
  auto block = std::make_unique<MemoryBlock>();
  ASSERT_TRUE(block->Resize(3));
  // Saved before the release, which resets the block's own handle to 0.
  const MemoryHandle first = block->handle();
  block->Release();
  EXPECT_EQ(block->handle(), 0u);
  EXPECT_EQ(block->size(), 0u);
  EXPECT_FALSE(MemoryBlock::CopyOf(first).has_value());
  ASSERT_TRUE(block->Resize(1));
  const MemoryHandle second = block->handle();
  EXPECT_NE(second, 0u);
  // Handles are taken from a counter that moves on from the last one given, so a freed number does
  // not come back at once.
  EXPECT_NE(second, first);
  block.reset();
  EXPECT_FALSE(MemoryBlock::CopyOf(second).has_value());
  EXPECT_FALSE(MemoryBlock::CopyOf(0).has_value());
}

TEST(MemoryBlockTest, LiveBlocksHaveDistinctHandles) {
  MemoryBlock a, b;
  ASSERT_TRUE(a.Resize(1));
  ASSERT_TRUE(b.Resize(1));
  // Different contents show that each handle leads to its own block.
  a.data()[0] = 'a';
  b.data()[0] = 'b';
  EXPECT_NE(a.handle(), b.handle());
  EXPECT_EQ(MemoryBlock::CopyOf(a.handle()), (std::vector<uint8_t>{'a'}));
  EXPECT_EQ(MemoryBlock::CopyOf(b.handle()), (std::vector<uint8_t>{'b'}));
}

TEST(MemoryBlockTest, AnImpossibleSizeFailsAndChangesNothing) {
  MemoryBlock block;
  ASSERT_TRUE(block.Resize(2));
  const MemoryHandle handle = block.handle();
  // SIZE_MAX is more than a vector can ever hold, so the resize throws before touching the
  // existing bytes, and Resize turns the exception into false.
  EXPECT_FALSE(block.Resize(SIZE_MAX));
  EXPECT_EQ(block.size(), 2u);
  EXPECT_EQ(block.handle(), handle);
  MemoryBlock empty;
  EXPECT_FALSE(empty.Resize(SIZE_MAX));
  EXPECT_EQ(empty.handle(), 0u);
}

}  // namespace
}  // namespace kv::platform
