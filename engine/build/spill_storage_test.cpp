/*
 * Checks where appended bytes sit (memory area, write buffer or file) and that reads return them
 * in order whichever place holds them. The in-memory file's shared state records the length of
 * each write, so the tests can see when the buffer was flushed. Because a read flushes the buffer,
 * lengths seen after ReadAll can include one more write. Further tests cover a file that cannot be
 * created, a failed write, a shortened file and the file's lifetime.
 */
#include "engine/build/spill_storage.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "engine/testing/spill_test_util.h"
#include "engine/build/temp_spill_file.h"

namespace kv::engine {
namespace {

using testing::MemorySpillFileOpener;
using testing::MemorySpillFileState;

std::vector<uint8_t> Pattern(size_t len, uint8_t seed) {
  std::vector<uint8_t> bytes(len);
  // Multiplying by 7 alone would repeat every 256 bytes; the i / 251 term shifts the pattern so
  // that blocks at wrong offsets show up.
  for (size_t i = 0; i < len; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

std::vector<uint8_t> ReadAll(SpillStorage& storage) {
  std::vector<uint8_t> bytes(storage.size());
  EXPECT_TRUE(storage.Read(0, bytes.data(), bytes.size()));
  return bytes;
}

TEST(SpillStorageTest, MemoryAreaHoldsUpToItsSizeWithoutAFile) {
  auto state = std::make_shared<MemorySpillFileState>();
  SpillStorage storage(MemorySpillFileOpener(state));
  // 16000 and 384 bytes fill the area of 16384 exactly, which must not yet create the file.
  std::vector<uint8_t> a = Pattern(16000, 1), b = Pattern(384, 2);
  ASSERT_TRUE(storage.Write(a.data(), a.size()));
  ASSERT_TRUE(storage.Write(b.data(), b.size()));
  EXPECT_FALSE(storage.has_file());
  EXPECT_FALSE(state->alive);
  EXPECT_EQ(storage.size(), 16384u);
  std::vector<uint8_t> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(ReadAll(storage), expected);
}

TEST(SpillStorageTest, FirstWriteBeyondTheAreaMovesItToTheFileThenBuffers) {
  auto state = std::make_shared<MemorySpillFileState>();
  SpillStorage storage(MemorySpillFileOpener(state));
  std::vector<uint8_t> a = Pattern(10000, 1), b = Pattern(10000, 2), c = Pattern(100, 3);
  ASSERT_TRUE(storage.Write(a.data(), a.size()));
  ASSERT_TRUE(storage.Write(b.data(), b.size()));
  // The memory area went to the file in one write; b waits in the buffer.
  ASSERT_TRUE(storage.has_file());
  EXPECT_EQ(state->write_lengths, std::vector<size_t>{10000});
  EXPECT_EQ(state->bytes, a);
  ASSERT_TRUE(storage.Write(c.data(), c.size()));
  EXPECT_EQ(state->write_lengths.size(), 1u);
  std::vector<uint8_t> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(ReadAll(storage), expected);
  // The read in ReadAll flushed b and c as one write of 10100 bytes.
  EXPECT_EQ(state->write_lengths, (std::vector<size_t>{10000, 10100}));
}

TEST(SpillStorageTest, BufferFlushesWhenAWriteWouldOverflowIt) {
  auto state = std::make_shared<MemorySpillFileState>();
  SpillStorage storage(MemorySpillFileOpener(state));
  std::vector<uint8_t> first = Pattern(16384, 9);
  ASSERT_TRUE(storage.Write(first.data(), first.size()));
  std::vector<uint8_t> expected = first;
  for (uint8_t i = 0; i < 5; ++i) {
    // The first piece pushes the full area out to the file. Two pieces then share the buffer; a
    // third would make 18000 bytes, so 12000 go out before it is copied in. The fifth does the
    // same and is itself left in the buffer.
    std::vector<uint8_t> piece = Pattern(6000, i);
    ASSERT_TRUE(storage.Write(piece.data(), piece.size()));
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  // 16384 from the area, then two 6000-byte pieces per buffer fill.
  EXPECT_EQ(state->write_lengths, (std::vector<size_t>{16384, 12000, 12000}));
  EXPECT_EQ(ReadAll(storage), expected);
}

TEST(SpillStorageTest, WritesLargerThanTheBufferGoStraightToTheFile) {
  auto state = std::make_shared<MemorySpillFileState>();
  SpillStorage storage(MemorySpillFileOpener(state));
  // 16385 is one byte more than the buffer holds and 16384 just fits, so the pair marks the limit
  // between direct and buffered writes.
  std::vector<uint8_t> small = Pattern(300, 4), big = Pattern(16385, 5),
                       exact = Pattern(16384, 6);
  ASSERT_TRUE(storage.Write(small.data(), small.size()));
  ASSERT_TRUE(storage.Write(big.data(), big.size()));
  ASSERT_TRUE(storage.Write(exact.data(), exact.size()));
  // The area (300) goes first, the big write directly; the exact buffer size
  // is still buffered.
  EXPECT_EQ(state->write_lengths, (std::vector<size_t>{300, 16385}));
  std::vector<uint8_t> expected = small;
  expected.insert(expected.end(), big.begin(), big.end());
  expected.insert(expected.end(), exact.begin(), exact.end());
  EXPECT_EQ(ReadAll(storage), expected);
}

TEST(SpillStorageTest, ReadsAtAnyOffsetSeeBufferedAndFiledBytes) {
  SpillStorage storage(TempSpillFileOpener());
  std::mt19937 rng(7);
  std::vector<uint8_t> all;
  while (all.size() < 100000) {
    // Pieces of 1 to 20000 bytes mix buffered writes with ones that go straight to the file.
    std::vector<uint8_t> piece = Pattern(rng() % 20000 + 1, static_cast<uint8_t>(rng()));
    ASSERT_TRUE(storage.Write(piece.data(), piece.size()));
    all.insert(all.end(), piece.begin(), piece.end());
  }
  ASSERT_TRUE(storage.has_file());
  for (int i = 0; i < 50; ++i) {
    size_t offset = rng() % all.size();
    // offset is below the size, so the modulus is not zero, and len runs from 1 to what is left
    // after offset.
    size_t len = rng() % (all.size() - offset) + 1;
    std::vector<uint8_t> got(len);
    ASSERT_TRUE(storage.Read(offset, got.data(), len));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + offset)) << offset;
  }
  uint8_t byte = 0;
  EXPECT_FALSE(storage.Read(all.size(), &byte, 1));
  EXPECT_FALSE(storage.Read(all.size() - 1, &byte, 2));
  // A read outside the written range is refused without marking the storage as failed.
  EXPECT_FALSE(storage.failed());
}

TEST(SpillStorageTest, FileThatCannotBeCreatedIsRemembered) {
  SpillStorage storage([]() -> std::unique_ptr<SpillFile> { return nullptr; });
  std::vector<uint8_t> area = Pattern(16384, 1);
  ASSERT_TRUE(storage.Write(area.data(), area.size()));
  uint8_t byte = 1;
  EXPECT_FALSE(storage.Write(&byte, 1));
  EXPECT_TRUE(storage.failed());
  EXPECT_FALSE(storage.Write(&byte, 1));
  // The bytes are still in memory, but a failed storage refuses the read.
  EXPECT_FALSE(storage.Read(0, &byte, 1));
}

TEST(SpillStorageTest, MissingTemporaryDirectoryFailsTheStorage) {
  SpillStorage storage(TempSpillFileOpener("/nonexistent-kelvardo-dir/sub"));
  std::vector<uint8_t> big = Pattern(20000, 1);
  EXPECT_FALSE(storage.Write(big.data(), big.size()));
  EXPECT_TRUE(storage.failed());
}

TEST(SpillStorageTest, FailedWriteIsRememberedAndNothingMoreIsWritten) {
  auto state = std::make_shared<MemorySpillFileState>();
  // The first piece stays in memory and the next two writes bring the file to 32768 bytes; the
  // fourth would make 49152, past 40000.
  state->write_limit = 40000;
  SpillStorage storage(MemorySpillFileOpener(state));
  std::vector<uint8_t> piece = Pattern(16384, 3);
  bool all_ok = true;
  // Write stands left of && so that it runs even after an earlier failure.
  for (int i = 0; i < 4; ++i) all_ok = storage.Write(piece.data(), piece.size()) && all_ok;
  EXPECT_FALSE(all_ok);
  EXPECT_TRUE(storage.failed());
  size_t attempts = state->write_lengths.size();
  EXPECT_FALSE(storage.Write(piece.data(), 1));
  EXPECT_EQ(state->write_lengths.size(), attempts);
  uint8_t byte = 0;
  EXPECT_FALSE(storage.Read(0, &byte, 1));
}

TEST(SpillStorageTest, FileHoldingLessThanWrittenFailsTheRead) {
  auto state = std::make_shared<MemorySpillFileState>();
  SpillStorage storage(MemorySpillFileOpener(state));
  std::vector<uint8_t> piece = Pattern(20000, 3);
  ASSERT_TRUE(storage.Write(piece.data(), piece.size()));
  std::vector<uint8_t> got(piece.size());
  ASSERT_TRUE(storage.Read(0, got.data(), got.size()));
  // The file now ends after 1000 bytes, so the read of 20000 comes up short and fails the storage.
  state->bytes.resize(1000);
  EXPECT_FALSE(storage.Read(0, got.data(), got.size()));
  EXPECT_TRUE(storage.failed());
}

TEST(SpillStorageTest, BackingFileLivesAsLongAsTheStorage) {
  auto state = std::make_shared<MemorySpillFileState>();
  {
    SpillStorage storage(MemorySpillFileOpener(state));
    // 20000 bytes pass the area at once, so the file exists after one write.
    std::vector<uint8_t> big = Pattern(20000, 1);
    ASSERT_TRUE(storage.Write(big.data(), big.size()));
    EXPECT_TRUE(state->alive);
  }
  EXPECT_FALSE(state->alive);
}

}  // namespace
}  // namespace kv::engine
