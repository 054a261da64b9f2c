/*
 * Checks that the reader returns exactly the items of a run that lies between filler bytes, and
 * that it tells a normal end from damage. StorageWithRun lays out the bytes without a run header,
 * so the tests hand the reader its data offset and byte count directly. A false Next is then
 * judged by failed().
 */
#include "engine/build/run_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/testing/spill_test_util.h"

namespace kv::engine {
namespace {

using testing::MemorySpillFileOpener;
using testing::MemorySpillFileState;

// Storage holding `before` filler bytes, a run of count items of size bytes
// (item i filled with i), and filler after it.
std::unique_ptr<SpillStorage> StorageWithRun(size_t before, size_t count, size_t size) {
  auto storage = std::make_unique<SpillStorage>(
      MemorySpillFileOpener(std::make_shared<MemorySpillFileState>()));
  std::vector<uint8_t> filler(before, 0xEE);
  storage->Write(filler.data(), filler.size());
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> item(size, static_cast<uint8_t>(i));
    storage->Write(item.data(), item.size());
  }
  std::vector<uint8_t> after(700, 0xDD);
  storage->Write(after.data(), after.size());
  return storage;
}

TEST(SorterRunReaderTest, ReadsExactlyTheRunsItemsAcrossBufferFills) {
  // The sizes lie on both sides of the 500-byte buffer, so items fit many to a fill, match one
  // exactly or span up to four.
  for (size_t size : {1u, 7u, 499u, 500u, 501u, 1203u}) {
    const size_t count = 40;
    auto storage = StorageWithRun(123, count, size);
    RunReader reader(storage.get(), 123, static_cast<uint32_t>(count * size), size);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(reader.Next()) << size << " " << i;
      std::vector<uint8_t> got(reader.current(), reader.current() + size);
      ASSERT_EQ(got, std::vector<uint8_t>(size, static_cast<uint8_t>(i))) << size;
    }
    EXPECT_FALSE(reader.Next());
    EXPECT_FALSE(reader.failed());
  }
}

TEST(SorterRunReaderTest, EmptyRunHasNoItems) {
  auto storage = StorageWithRun(10, 0, 8);
  RunReader reader(storage.get(), 10, 0, 8);
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.failed());
}

TEST(SorterRunReaderTest, RunEndingInsideAnItemIsDamaged) {
  auto storage = StorageWithRun(0, 3, 8);
  // 20 bytes hold two items of 8 and 4 bytes of a third.
  RunReader reader(storage.get(), 0, 20, 8);
  EXPECT_TRUE(reader.Next());
  EXPECT_TRUE(reader.Next());
  EXPECT_FALSE(reader.Next());
  EXPECT_TRUE(reader.failed());
}

TEST(SorterRunReaderTest, RunBeyondTheStorageFails) {
  auto storage = StorageWithRun(0, 3, 8);
  // The storage is 724 bytes long, so 16 bytes from 716 end 8 past it. Fill asks for all 16 at
  // once, so not even the first item comes out.
  RunReader reader(storage.get(), storage->size() - 8, 16, 8);
  EXPECT_FALSE(reader.Next());
  EXPECT_TRUE(reader.failed());
}

}  // namespace
}  // namespace kv::engine
