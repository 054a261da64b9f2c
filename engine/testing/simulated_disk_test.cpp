/*
 * Checks the in-memory disk that other engine tests rely on to rebuild what a crash could leave
 * behind. Handles opened from one disk write to shared bytes, and successful writes, flushes and
 * set-ends go into one journal. The crash tests give a journal position and compare the rebuilt
 * images, by label and content, with images spelled out as runs of letters. The remaining tests
 * cover reads, byte-range locks, injected failures and the capacity limit, where the last OS error
 * is part of the result.
 */
#include "engine/testing/simulated_disk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace kv::engine {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::LockKind;

// Joins runs of one repeated byte, so an image reads as a sector map: {{512, 'D'}, {512, 'B'}}
// gives 1024 bytes, the first sector all D and the second all B.
Bytes Seq(std::initializer_list<std::pair<size_t, char>> parts) {
  Bytes b;
  for (const auto& [n, ch] : parts) b.insert(b.end(), n, static_cast<uint8_t>(ch));
  return b;
}

// The fatal assertion needs a void function and leaves only this helper; the calling test goes on
// after a failed write.
void Write(BlockDevice& dev, uint64_t offset, size_t n, char ch) {
  const Bytes data(n, static_cast<uint8_t>(ch));
  ASSERT_TRUE(dev.Write(offset, data.data(), data.size()));
}

// Makes comparisons independent of the order of the images. If two images had the same label, the
// later one would replace the earlier.
std::map<std::string, Bytes> ByLabel(const std::vector<SimulatedDisk::CrashImage>& images) {
  std::map<std::string, Bytes> m;
  for (const auto& i : images) m[i.label] = i.bytes;
  return m;
}

// Journal: 0 write B at sectors 0-1, 1 flush, 2 write C at sectors 2-3,
// 3 write D at sector 0, 4 write E appending 256 bytes.
class CrashFixture : public ::testing::Test {
 protected:
  // The flush makes B durable, so a later crash can undo only ops 2 to 4. Op 3 overwrites a
  // flushed sector on purpose: losing it must bring back B, not A.
  void SetUp() override {
    Write(*dev, 0, 1024, 'B');
    ASSERT_TRUE(dev->Flush());
    Write(*dev, 1024, 1024, 'C');
    Write(*dev, 0, 512, 'D');
    Write(*dev, 2048, 256, 'E');
  }
  // Must stay declared before dev, whose initializer opens a handle on it.
  std::shared_ptr<SimulatedDisk> disk = SimulatedDisk::Create(Seq({{2048, 'A'}}));
  std::unique_ptr<BlockDevice> dev = disk->OpenHandle();
};

TEST_F(CrashFixture, JournalRecordsEveryOperationInOrder) {
  ASSERT_EQ(disk->op_count(), 5u);
  const SimulatedDisk::OpKind kinds[] = {
      SimulatedDisk::OpKind::kWrite, SimulatedDisk::OpKind::kFlush,
      SimulatedDisk::OpKind::kWrite, SimulatedDisk::OpKind::kWrite,
      SimulatedDisk::OpKind::kWrite};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(disk->op(i).kind, kinds[i]) << i;
  EXPECT_EQ(disk->op(4).offset, 2048u);
  EXPECT_EQ(disk->op(4).data.size(), 256u);
  EXPECT_EQ(disk->ImageAfter(0), Seq({{2048, 'A'}}));
  // The argument counts journal entries, flushes included: 3 covers write B, the flush and write
  // C, but not write D.
  EXPECT_EQ(disk->ImageAfter(1), Seq({{1024, 'B'}, {1024, 'A'}}));
  EXPECT_EQ(disk->ImageAfter(3), Seq({{1024, 'B'}, {1024, 'C'}}));
  EXPECT_EQ(disk->Image(), Seq({{512, 'D'}, {512, 'B'}, {1024, 'C'}, {256, 'E'}}));
  // A count beyond the five recorded operations means the whole journal.
  EXPECT_EQ(disk->ImageAfter(99), disk->Image());
}

TEST_F(CrashFixture, CrashAfterLastWriteGivesEachSingleLossAndTear) {
  // With a last argument of 0 no random samples are added, so the full set of images can be
  // listed. Ops 3 and 4 touch one sector each and so have no torn variant; op 2 spans two sectors
  // and has two.
  const auto images = ByLabel(disk->CrashImages(5, 1, 0));
  const std::map<std::string, Bytes> expected = {
      {"kill after 5 ops", Seq({{512, 'D'}, {512, 'B'}, {1024, 'C'}, {256, 'E'}})},
      {"unflushed ops 2-4 lost", Seq({{1024, 'B'}, {1024, 'A'}})},
      {"write op 2 lost", Seq({{512, 'D'}, {512, 'B'}, {1024, 'A'}, {256, 'E'}})},
      {"write op 2 torn: sectors 0 of 2 arrived",
       Seq({{512, 'D'}, {512, 'B'}, {512, 'C'}, {512, 'A'}, {256, 'E'}})},
      {"write op 2 torn: sectors 1 of 2 arrived",
       Seq({{512, 'D'}, {512, 'B'}, {512, 'A'}, {512, 'C'}, {256, 'E'}})},
      {"write op 3 lost", Seq({{1024, 'B'}, {1024, 'C'}, {256, 'E'}})},
      // A lost append leaves the file at its old length.
      {"write op 4 lost", Seq({{512, 'D'}, {512, 'B'}, {1024, 'C'}})},
  };
  EXPECT_EQ(images, expected);
}

TEST_F(CrashFixture, CrashBeforeTheFlushCanLoseOrTearTheFirstWrite) {
  const auto images = disk->CrashImages(1, 1, 0);
  // Five cases collapse to four: all arrived, all unflushed lost, op 0 lost and two tears, where
  // the second and third have the same bytes and only the first label of the two remains.
  ASSERT_EQ(images.size(), 4u);  // the lost write equals the untouched disk: one image
  EXPECT_EQ(images[0].label, "kill after 1 ops");
  const auto m = ByLabel(images);
  EXPECT_EQ(m.at("unflushed ops 0 lost"), Seq({{2048, 'A'}}));
  EXPECT_EQ(m.at("write op 0 torn: sectors 0 of 2 arrived"), Seq({{512, 'B'}, {1536, 'A'}}));
  EXPECT_EQ(m.at("write op 0 torn: sectors 1 of 2 arrived"),
            Seq({{512, 'A'}, {512, 'B'}, {1024, 'A'}}));
}

TEST_F(CrashFixture, CrashRightAfterAFlushLeavesOnlyTheFlushedDisk) {
  // Asking for 20 samples adds nothing, because no unflushed operation is left to vary.
  const auto images = disk->CrashImages(2, 1, 20);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].bytes, Seq({{1024, 'B'}, {1024, 'A'}}));
}

TEST_F(CrashFixture, RandomSamplesAreRepeatableAndMadeOfWholeSectors) {
  const auto a = disk->CrashImages(5, 42, 200);
  const auto b = disk->CrashImages(5, 42, 200);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].label, b[i].label);
    EXPECT_EQ(a[i].bytes, b[i].bytes);
  }
  const size_t deterministic = disk->CrashImages(5, 42, 0).size();
  EXPECT_GT(a.size(), deterministic);
  // Every sector holds what the flushed disk or one of the unflushed writes
  // put there; the length is the flushed one or reaches a write's end.
  const std::set<char> sector_values[] = {{'B', 'D'}, {'B'}, {'A', 'C'}, {'A', 'C'}, {'E', 0}};
  bool two_lost = false;
  for (const auto& image : a) {
    const Bytes& bytes = image.bytes;
    // 2048 is the flushed length, and 2304 is the end of the 256-byte append at 2048.
    ASSERT_TRUE(bytes.size() == 2048 || bytes.size() == 2304) << image.label;
    for (size_t s = 0; s * 512 < bytes.size(); ++s) {
      // The fifth sector is partial: for s = 4 the end is 2304, not 2560.
      const size_t end = std::min(bytes.size(), s * 512 + 512);
      for (size_t i = s * 512; i < end; ++i) {
        ASSERT_EQ(bytes[i], bytes[s * 512]) << image.label << " sector " << s;
      }
      EXPECT_TRUE(sector_values[s].count(static_cast<char>(bytes[s * 512]))) << image.label;
    }
    // Op 3 arrived here while ops 2 and 4 did not. Neither a single loss nor the loss of
    // everything unflushed gives this image, so it has to come from the random samples.
    two_lost |= bytes == Seq({{512, 'D'}, {512, 'B'}, {1024, 'A'}});  // ops 2 and 4 lost
  }
  EXPECT_TRUE(two_lost);
  EXPECT_NE(ByLabel(disk->CrashImages(5, 43, 200)), ByLabel(a));
}

TEST(SimulatedDiskTest, UnflushedSetEndMayBeLost) {
  auto disk = SimulatedDisk::Create(Seq({{2048, 'A'}}));
  auto dev = disk->OpenHandle();
  ASSERT_TRUE(dev->SetEnd(512));
  // Stays inside the shortened 512 bytes, so the size checked below is still the one SetEnd made.
  Write(*dev, 0, 64, 'X');
  uint64_t size = 0;
  ASSERT_TRUE(dev->Size(&size));
  EXPECT_EQ(size, 512u);
  const auto m = ByLabel(disk->CrashImages(2, 1, 0));
  // Without the truncation the old 2048 bytes remain, and the later write still lands on them: 64
  // X and 1984 A.
  EXPECT_EQ(m.at("set-end op 0 lost"), Seq({{64, 'X'}, {1984, 'A'}}));
  EXPECT_EQ(m.at("write op 1 lost"), Seq({{512, 'A'}}));
}

TEST(SimulatedDiskTest, HandlesShareOneFile) {
  auto disk = SimulatedDisk::Create();
  auto one = disk->OpenHandle();
  auto two = disk->OpenHandle();
  Write(*one, 100, 10, 'q');
  // Filled with 0xFF so that a zero found in the hole must have come from the read.
  Bytes buf(200, 0xFF);
  size_t got = 0;
  ASSERT_TRUE(two->Read(0, buf.data(), buf.size(), &got));
  ASSERT_EQ(got, 110u);
  EXPECT_EQ(buf[0], 0);  // the hole reads as zeros
  EXPECT_EQ(buf[105], 'q');
  // Reading past the end succeeds with a count of zero; it is not an error.
  ASSERT_TRUE(two->Read(500, buf.data(), 10, &got));
  EXPECT_EQ(got, 0u);
}

TEST(SimulatedDiskTest, LocksConflictBetweenHandlesOnly) {
  auto disk = SimulatedDisk::Create();
  auto one = disk->OpenHandle();
  auto two = disk->OpenHandle();
  ASSERT_TRUE(one->Lock(100, 10, LockKind::kExclusive));
  // The same handle may lock again or change the kind.
  EXPECT_TRUE(one->Lock(105, 10, LockKind::kShared));
  // Byte 100 lies outside the relocked range 105..114 and is still exclusive to the first handle.
  EXPECT_FALSE(two->Lock(100, 1, LockKind::kShared));
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsLockViolation);
  // Bytes 105..114 are now shared for handle one; 100..104 stay exclusive.
  EXPECT_TRUE(two->Lock(110, 5, LockKind::kShared));
  EXPECT_FALSE(two->Lock(108, 1, LockKind::kExclusive));
  // Byte 115 is the first one past the shared range, which shows that the end is exclusive.
  EXPECT_TRUE(two->Lock(115, 1, LockKind::kExclusive));
  // Unlocking part of a range keeps the rest.
  ASSERT_TRUE(one->Unlock(100, 3));
  EXPECT_TRUE(two->Lock(100, 3, LockKind::kExclusive));
  // Only 100..102 were released, so 103 still conflicts.
  EXPECT_FALSE(two->Lock(103, 1, LockKind::kShared));
  // Closing a handle ends its locks and no other's.
  one.reset();
  EXPECT_TRUE(two->Lock(103, 1, LockKind::kExclusive));
  auto three = disk->OpenHandle();
  // The second handle's lock on 115 outlives the closing of the first.
  EXPECT_FALSE(three->Lock(115, 1, LockKind::kShared));
  // Empty ranges and the platform's reserved range are refused.
  EXPECT_FALSE(three->Lock(0, 0, LockKind::kShared));
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsInvalidParameter);
  EXPECT_FALSE(three->Lock(uint64_t{1} << 62, 1, LockKind::kShared));
}

TEST(SimulatedDiskTest, InjectedFailuresHitTheNthCallAndAreNotJournaled) {
  auto disk = SimulatedDisk::Create();
  auto one = disk->OpenHandle();
  auto two = disk->OpenHandle();
  const Bytes data(64, 1);
  // The count starts when the failure is armed and the failure fires once: the second write fails,
  // and the third, a repeat of it, succeeds.
  disk->FailWrite(2, platform::kOsHandleDiskFull);
  EXPECT_TRUE(one->Write(0, data.data(), data.size()));
  EXPECT_FALSE(two->Write(64, data.data(), data.size()));  // counted over all handles
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsHandleDiskFull);
  EXPECT_TRUE(one->Write(64, data.data(), data.size()));
  EXPECT_EQ(disk->op_count(), 2u);

  disk->FailFlush(1, platform::kOsWriteFault);
  EXPECT_FALSE(one->Flush());
  EXPECT_EQ(disk->op_count(), 2u);
  // Nothing was flushed, so both writes may still be lost.
  EXPECT_EQ(ByLabel(disk->CrashImages(2, 0, 0)).at("unflushed ops 0-1 lost"), Bytes{});

  Bytes buf(64);
  // Starts nonzero so that the zero checked below proves a failed read resets the count.
  size_t got = 7;
  disk->FailRead(1, platform::kOsReadFault);
  EXPECT_FALSE(two->Read(0, buf.data(), buf.size(), &got));
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsReadFault);
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(two->Read(0, buf.data(), buf.size(), &got));

  disk->FailWrite(1, platform::kOsHandleDiskFull);
  // Disarms the failure before a write can meet it; otherwise the next write would be the first
  // and fail.
  disk->ClearFailures();
  EXPECT_TRUE(one->Write(0, data.data(), data.size()));
}

TEST(SimulatedDiskTest, ShortWriteKeepsItsFirstBytes) {
  auto disk = SimulatedDisk::Create(Seq({{512, 'A'}}));
  auto dev = disk->OpenHandle();
  const Bytes data(512, 'B');
  disk->ShortWrite(1, 200);
  EXPECT_FALSE(dev->Write(0, data.data(), data.size()));
  // A short write returns false with no OS error set, which tells it apart from an injected
  // failure.
  EXPECT_EQ(platform::GetLastOsError(), 0u);
  EXPECT_EQ(disk->Image(), Seq({{200, 'B'}, {312, 'A'}}));
  ASSERT_EQ(disk->op_count(), 1u);
  // The journal holds the 200 bytes that arrived, not the 512 requested, so rebuilt images match
  // the disk.
  EXPECT_EQ(disk->op(0).data.size(), 200u);
}

TEST(SimulatedDiskTest, WritesBeyondCapacityFailAsDiskFull) {
  auto disk = SimulatedDisk::Create();
  auto dev = disk->OpenHandle();
  const Bytes data(64, 1);
  EXPECT_FALSE(dev->Write(SimulatedDisk::kCapacity, data.data(), data.size()));
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsHandleDiskFull);
  EXPECT_FALSE(dev->SetEnd(SimulatedDisk::kCapacity + 1));
  // Refused calls leave no journal entry, so they cannot appear in a crash image.
  EXPECT_EQ(disk->op_count(), 0u);
}

}  // namespace
}  // namespace kv::engine
