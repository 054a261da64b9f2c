/*
 * Runs the file-backed device against real files in a scratch directory. The tests check reads,
 * writes and sizes, then locks between two handles, then whether the identity taken at the open
 * still matches what the path names. The last one covers a missing file, which must give no
 * device.
 */
#include "engine/store/block_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/os_error.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

// A null platform file gives a null device, so the callers' null checks cover a failed open as
// well.
std::unique_ptr<BlockDevice> Open(const std::string& path, platform::Disposition disp) {
  return MakeFileDevice(platform::File::Open(path, platform::Access::kReadWrite,
                                             platform::Share::kDenyNone, disp));
}

TEST(FileDeviceTest, ReadsWritesAndSizesARealFile) {
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("data.vmx");
  auto dev = Open(path, platform::Disposition::kCreateNew);
  ASSERT_NE(dev, nullptr);
  const std::vector<uint8_t> data(300, 0x42);
  // The write starts past the end of the empty file, so the size becomes 512 + 300 = 812.
  ASSERT_TRUE(dev->Write(512, data.data(), data.size()));
  ASSERT_TRUE(dev->Flush());
  uint64_t size = 0;
  ASSERT_TRUE(dev->Size(&size));
  EXPECT_EQ(size, 812u);
  std::vector<uint8_t> buf(512);
  size_t got = 0;
  // Asks for 512 bytes where only 300 remain before the end: a short read succeeds and reports its
  // count, and index 299 is the last byte filled.
  ASSERT_TRUE(dev->Read(512, buf.data(), buf.size(), &got));
  EXPECT_EQ(got, 300u);
  EXPECT_EQ(buf[299], 0x42);
  ASSERT_TRUE(dev->SetEnd(600));
  ASSERT_TRUE(dev->Size(&size));
  EXPECT_EQ(size, 600u);
  EXPECT_EQ(platform::test_support::ReadWholeFile(path).size(), 600u);
}

TEST(FileDeviceTest, TwoDevicesOnOneFileConflictOnLocks) {
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("data.vmx");
  auto one = Open(path, platform::Disposition::kCreateNew);
  auto two = Open(path, platform::Disposition::kOpenExisting);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  // The range lies far beyond the end of the empty file; a byte-range lock needs no bytes there.
  // The conflict arises within one process because the locks belong to the open handle and not to
  // the process.
  ASSERT_TRUE(one->Lock(0x80000000ull, 1, platform::LockKind::kExclusive));
  EXPECT_FALSE(two->Lock(0x80000000ull, 1, platform::LockKind::kShared));
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsLockViolation);
  ASSERT_TRUE(one->Unlock(0x80000000ull, 1));
  EXPECT_TRUE(two->Lock(0x80000000ull, 1, platform::LockKind::kShared));
}

// The identity of the open file, asked once at the open, and the one the
// name names, asked at every operation of a writer, come from different
// calls: they must agree while the name names the file, and differ once
// another file took the name.
TEST(FileDeviceTest, PathIdentityNamesTheOpenFileUntilItIsReplaced) {
  platform::test_support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("data.vmx");
  const std::string other = dir.Join("other.vmx");
  auto dev = Open(path, platform::Disposition::kCreateNew);
  ASSERT_NE(dev, nullptr);
  FileIdentity open;
  ASSERT_TRUE(dev->Identity(&open));
  FileIdentity named;
  ASSERT_TRUE(PathIdentity(path, &named));
  EXPECT_EQ(named, open);
  EXPECT_NE(open.inode, 0u);

  // The temporary device closes at once, but its file stays on disk. Since dev still holds the
  // first file open, the two inode numbers must differ even after the rename takes the first
  // file's name away.
  ASSERT_NE(Open(other, platform::Disposition::kCreateNew), nullptr);
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  ASSERT_TRUE(PathIdentity(path, &named));
  EXPECT_EQ(named.device, open.device);
  EXPECT_NE(named.inode, open.inode);

  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_FALSE(PathIdentity(path, &named));
}

TEST(FileDeviceTest, NoFileNoDevice) {
  EXPECT_EQ(MakeFileDevice(nullptr), nullptr);
}

}  // namespace
}  // namespace kv::engine
