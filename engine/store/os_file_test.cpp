/*
 * Drives OsFile mostly against a simulated disk that can be told to fail a read or write and that
 * records, in order, the writes and flushes reaching it; one test uses a real file to inspect the
 * bytes on disk. Because OsFile gathers writes, the number of recorded operations depends on when
 * a test calls Flush, ReadBlock or write_error, which hand over the gathered run. The order of
 * those calls is therefore part of what is tested.
 */
#include "engine/store/os_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/testing/simulated_disk.h"
#include "engine/testing/fault_number.h"
#include "engine/store/faults.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

using test_support::FaultNumber;


// Two different salts give different bytes at every index, so blocks cannot be mistaken for one
// another. Salt 1 starts 1, 14, 27; the sequence repeats after 256 bytes.
std::vector<uint8_t> Pattern(size_t n, uint8_t salt) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + salt);
  return v;
}

// disk must stay declared before file: file's initializer opens a handle on it, and reverse
// destruction lets file drain its last writes while disk is still there.
struct Fixture {
  std::shared_ptr<SimulatedDisk> disk = SimulatedDisk::Create(std::vector<uint8_t>(1024, 0x5A));
  OsFile file{disk->OpenHandle(), "test.vmx"};
};

TEST(OsFileTest, LengthsMustBeMultiplesOf64) {
  Fixture f;
  std::vector<uint8_t> buf(256);
  for (size_t len : {1u, 63u, 65u, 100u, 255u}) {
    EXPECT_EQ(FaultNumber([&] { f.file.ReadBlock(0, buf.data(), len); }), kFaultReadLength) << len;
    EXPECT_EQ(FaultNumber([&] { f.file.WriteBlock(0, buf.data(), len); }), kFaultWriteLength) << len;
  }
  // The length check comes before any draining or gathering, so a refused call leaves nothing
  // behind to be written later.
  EXPECT_EQ(f.disk->op_count(), 0u);
  for (size_t len : {64u, 128u, 256u}) {
    EXPECT_EQ(FaultNumber([&] { f.file.WriteBlock(0, buf.data(), len); }), 0) << len;
    EXPECT_EQ(FaultNumber([&] { f.file.ReadBlock(0, buf.data(), len); }), 0) << len;
  }
}

TEST(OsFileTest, ShortReadIsReportedNotFaulted) {
  Fixture f;
  std::vector<uint8_t> buf(512);
  // 1024 - 768 leaves 256 of the 512 bytes asked for. Starting past the end, as at 4096 below,
  // gives 0.
  EXPECT_EQ(f.file.ReadBlock(768, buf.data(), 512), 256u);
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(f.file.ReadBlock(4096, buf.data(), 512), 0u);
}

TEST(OsFileTest, FailedReadsFault) {
  Fixture f;
  std::vector<uint8_t> buf(64);
  f.disk->FailRead(1, platform::kOsReadFault);
  EXPECT_EQ(FaultNumber([&] { f.file.ReadBlock(0, buf.data(), 64); }), kFaultReadFailed);
  // kOsSeek is the one device error reported as a seek fault; other read errors become
  // kFaultReadFailed.
  f.disk->FailRead(1, platform::kOsSeek);
  EXPECT_EQ(FaultNumber([&] { f.file.ReadBlock(0, buf.data(), 64); }), kFaultSeekFailed);
  // A position no file can reach.
  EXPECT_EQ(FaultNumber([&] { f.file.ReadBlock(UINT64_MAX - 63, buf.data(), 64); }), kFaultSeekFailed);
  // Read failures are not remembered as write errors are, so the next good read succeeds.
  EXPECT_EQ(FaultNumber([&] { f.file.ReadBlock(0, buf.data(), 64); }), 0);
}

TEST(OsFileTest, FirstWriteErrorIsRememberedAndLaterWritesSkipped) {
  Fixture f;
  const std::vector<uint8_t> a = Pattern(256, 1), b = Pattern(256, 2), c = Pattern(256, 3);
  f.disk->FailWrite(2, platform::kOsHandleDiskFull);
  f.file.WriteBlock(0, a.data(), a.size());
  // This query also drains a. Without it b would continue a's run, both would go out as one write,
  // and the failure set for the second write would not be met here.
  EXPECT_EQ(f.file.write_error(), 0u);
  f.file.WriteBlock(256, b.data(), b.size());
  EXPECT_EQ(f.file.write_error(), 39u);
  f.file.WriteBlock(512, c.data(), c.size());  // skipped: would succeed on the disk
  EXPECT_EQ(f.file.write_error(), 39u);
  // The failed write is not recorded, and c was dropped rather than queued, so only a's write
  // counts. That is why c is written again once the error is cleared.
  ASSERT_EQ(f.disk->op_count(), 1u);
  EXPECT_EQ(f.disk->op(0).offset, 0u);

  f.file.ClearWriteError();
  f.file.WriteBlock(512, c.data(), c.size());
  EXPECT_EQ(f.file.write_error(), 0u);
  ASSERT_EQ(f.disk->op_count(), 2u);
  EXPECT_EQ(f.disk->op(1).offset, 512u);
}

// Continuing writes reach the disk as one write; a write elsewhere, a read
// or a flush first hands over what was gathered, so every reader of the
// device sees the bytes in the order they were written.
TEST(OsFileTest, ContinuingWritesReachTheDiskAsOne) {
  Fixture f;
  const std::vector<uint8_t> a = Pattern(256, 1), b = Pattern(512, 2), c = Pattern(64, 3);
  f.file.WriteBlock(0, a.data(), a.size());
  // b starts at 0 + 256, where a ended, so it joins the run: 768 bytes in memory and nothing on
  // the disk yet.
  f.file.WriteBlock(256, b.data(), b.size());
  EXPECT_EQ(f.disk->op_count(), 0u);
  f.file.WriteBlock(2048, c.data(), c.size());  // elsewhere: the run goes first
  ASSERT_EQ(f.disk->op_count(), 1u);
  EXPECT_EQ(f.disk->op(0).offset, 0u);
  EXPECT_EQ(f.disk->op(0).data.size(), 768u);

  std::vector<uint8_t> back(64);
  EXPECT_EQ(f.file.ReadBlock(2048, back.data(), back.size()), 64u);  // a read sees it
  EXPECT_EQ(back, c);
  ASSERT_EQ(f.disk->op_count(), 2u);

  // 2112 is 2048 + 64, but the read has already drained that run, so this block starts a new one
  // and becomes a separate write.
  f.file.WriteBlock(2112, c.data(), c.size());
  EXPECT_TRUE(f.file.Flush());
  ASSERT_EQ(f.disk->op_count(), 4u);  // the write, then the flush
  EXPECT_EQ(f.disk->op(2).kind, SimulatedDisk::OpKind::kWrite);
  EXPECT_EQ(f.disk->op(3).kind, SimulatedDisk::OpKind::kFlush);
  const std::vector<uint8_t> image = f.disk->Image();
  EXPECT_TRUE(std::equal(a.begin(), a.end(), image.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), image.begin() + 256));
}

TEST(OsFileTest, GatheredRunIsBoundedInLength) {
  Fixture f;
  const std::vector<uint8_t> block = Pattern(64 * 1024, 5);
  // 1 MiB / 64 KiB + 1 = 17 blocks. The sixteenth fills the run exactly to the limit, which is
  // still allowed; the seventeenth would exceed it and forces the drain.
  const size_t blocks = OsFile::kGatherLimit / block.size() + 1;
  for (size_t i = 0; i < blocks; ++i) f.file.WriteBlock(i * block.size(), block.data(), block.size());
  ASSERT_TRUE(f.file.Flush());
  ASSERT_EQ(f.disk->op_count(), 3u);  // a full run, the rest, the flush
  EXPECT_EQ(f.disk->op(0).data.size(), OsFile::kGatherLimit);
  EXPECT_EQ(f.disk->op(1).offset, OsFile::kGatherLimit);
  EXPECT_EQ(f.disk->op(1).data.size(), block.size());
}

TEST(OsFileTest, ShortWriteIsRememberedAsAccessDenied) {
  Fixture f;
  const std::vector<uint8_t> a = Pattern(512, 9);
  f.disk->ShortWrite(1, 100);
  f.file.WriteBlock(0, a.data(), a.size());
  // The short write leaves no system error number, so OsFile substitutes access denied, 5.
  EXPECT_EQ(f.file.write_error(), 5u);
  const std::vector<uint8_t> image = f.disk->Image();
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 100, image.begin()));
  // Byte 100 of the pattern would be (1300 + 9) % 256 = 29, so 0x5A here proves the disk kept its
  // old content.
  EXPECT_EQ(image[100], 0x5A);
}

TEST(OsFileTest, MemoryOnlyFileReadsAndWritesNothing) {
  OsFile file(nullptr, "");
  EXPECT_TRUE(file.memory_only());
  std::vector<uint8_t> buf(64, 7);
  EXPECT_EQ(file.ReadBlock(0, buf.data(), 64), 0u);
  EXPECT_EQ(buf[0], 7);
  file.WriteBlock(0, buf.data(), 64);
  EXPECT_EQ(file.write_error(), 0u);
  EXPECT_TRUE(file.Flush());
  // The length rule holds even without a device, because it is checked first.
  EXPECT_EQ(FaultNumber([&] { file.WriteBlock(0, buf.data(), 10); }), kFaultWriteLength);
}

TEST(OsFileTest, ReaderSlotIsBelow1023) {
  for (int i = 0; i < 5; ++i) {
    OsFile file(nullptr, "");
    EXPECT_LT(file.reader_slot(), 1023u);
  }
}

// A real file written with an owner password: enciphered on disk, readable
// with the password, not without it or with another one.
TEST(OsFileTest, PasswordFileReadsBackOnlyWithItsPassword) {
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("secret.vmx");
  const std::vector<uint8_t> plain = Pattern(1024, 4);
  auto open = [&](platform::Disposition disp) {
    return MakeFileDevice(platform::File::Open(path, platform::Access::kReadWrite,
                                               platform::Share::kDenyNone, disp));
  };
  {
    // The inner block destroys this OsFile before the path is read back and reopened.
    OsFile file(open(platform::Disposition::kCreateAlways), path);
    ASSERT_FALSE(file.memory_only());
    file.SetPassword("owner");
    std::vector<uint8_t> buf = plain;
    file.WriteBlock(0, buf.data(), buf.size());
    EXPECT_EQ(buf, plain);  // the caller's buffer is left as it was
    ASSERT_EQ(file.write_error(), 0u);
    ASSERT_TRUE(file.Flush());
  }
  const std::string raw = platform::test_support::ReadWholeFile(path);
  ASSERT_EQ(raw.size(), plain.size());
  EXPECT_NE(std::memcmp(raw.data(), plain.data(), plain.size()), 0);

  struct Case {
    const char* password;
    bool readable;
  };
  for (const Case c : {Case{"owner", true}, Case{"Owner", false}, Case{"", false}}) {
    OsFile file(open(platform::Disposition::kOpenExisting), path);
    file.SetPassword(c.password);
    std::vector<uint8_t> buf(plain.size());
    // A wrong password raises no fault and still returns the full length; only the content tells.
    // "Owner" differs from "owner" in case alone.
    ASSERT_EQ(file.ReadBlock(0, buf.data(), buf.size()), plain.size());
    EXPECT_EQ(buf == plain, c.readable) << "password '" << c.password << "'";
  }
}

}  // namespace
}  // namespace kv::engine
