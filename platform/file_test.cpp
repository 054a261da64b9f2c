/*
 * Checks File against the real kernel in a scratch directory: opening, permissions, positioned
 * I/O, and byte-range locks between handles and between processes. Tables list the cases and loops
 * run them, with SCOPED_TRACE naming the failing row. Work that needs fewer privileges, a lower
 * descriptor limit or a lock owner in another process runs in a child, so the test process keeps
 * its own rights and limits. A child reports through a string, where empty means success.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/lock_offsets.h"
#include "platform/os_error.h"
#include "platform/test_fixtures.h"

namespace kv::platform {
namespace {

using test_support::Child;
using test_support::DropPrivileges;
using test_support::ReadWholeFile;
using test_support::RunInChild;
using test_support::ScratchDir;
using test_support::WriteWholeFile;

// The test framework builds a new fixture object for each test, so each has its own ScratchDir and
// the name "f" can be used again and again.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  std::string Path(const std::string& name) const { return dir_.Join(name); }

  // kDenyNone lets several handles on one file coexist, which the lock tests need: a conflict
  // there must come from Lock and not from the open.
  std::unique_ptr<File> OpenRw(const std::string& path,
                               Disposition d = Disposition::kOpenExisting) {
    return File::Open(path, Access::kReadWrite, Share::kDenyNone, d);
  }

  // Returns only the bytes delivered. A short read shows as a shorter string, and a failure as
  // "<failed>", which cannot be mistaken for the empty result at the end of the file.
  std::string ReadAt(File* f, uint64_t offset, size_t len) {
    std::string out(len, '\0');
    size_t n = 0;
    if (!f->Read(offset, out.data(), len, &n)) return "<failed>";
    out.resize(n);
    return out;
  }

  ScratchDir dir_;
};

// --- Opening ---------------------------------------------------------------

struct DispositionCase {
  Disposition disp;
  // Whether the file is there, holding "abc", before the open.
  bool exists;
  uint32_t error;        // 0: the open succeeds
  std::string contents;  // the file's contents afterwards
};

TEST_F(FileTest, DispositionsOnExistingAndMissingFiles) {
  // Each disposition appears twice, once with the file present and once with it missing. Contents
  // of "" after an open mean that the file was truncated or newly made, while "abc" means it was
  // left alone.
  const DispositionCase cases[] = {
      {Disposition::kOpenExisting, true, 0, "abc"},
      {Disposition::kOpenExisting, false, kOsFileNotFound, "<missing>"},
      {Disposition::kCreateNew, true, kOsFileExists, "abc"},
      {Disposition::kCreateNew, false, 0, ""},
      {Disposition::kCreateAlways, true, 0, ""},
      {Disposition::kCreateAlways, false, 0, ""},
      {Disposition::kOpenAlways, true, 0, "abc"},
      {Disposition::kOpenAlways, false, 0, ""},
      {Disposition::kTruncateExisting, true, 0, ""},
      {Disposition::kTruncateExisting, false, kOsFileNotFound, "<missing>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    // A fresh name for each case keeps one case's file from affecting the next. The trace above
    // reads n before this increment, so both carry the same number.
    const std::string path = Path("f" + std::to_string(n++));
    if (c.exists) {
      ASSERT_TRUE(WriteWholeFile(path, "abc"));
    }
    SetLastOsError(0);
    auto f = OpenRw(path, c.disp);
    EXPECT_EQ(f != nullptr, c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(GetLastOsError(), c.error);
    }
    f.reset();
    EXPECT_EQ(ReadWholeFile(path), c.contents);
  }
}

struct OpenErrorCase {
  const char* what;
  std::string path;
  Access access;
  Disposition disp;
  uint32_t error;
};

TEST_F(FileTest, OpenErrors) {
  ASSERT_TRUE(WriteWholeFile(Path("plain"), "x"));
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  // The rows mix failures found by the argument checks with failures reported by the kernel.
  // "plain/f" uses a file as a directory, which the kernel reports differently from a missing
  // name, yet it must also come out as path not found. The casts to 0 and 9 give values outside
  // the enums.
  const OpenErrorCase cases[] = {
      {"missing file", Path("nothing"), Access::kRead, Disposition::kOpenExisting, kOsFileNotFound},
      {"missing directory", Path("nodir/f"), Access::kRead, Disposition::kOpenExisting,
       kOsPathNotFound},
      {"create in missing directory", Path("nodir/f"), Access::kReadWrite,
       Disposition::kCreateAlways, kOsPathNotFound},
      {"file used as directory", Path("plain/f"), Access::kRead, Disposition::kOpenExisting,
       kOsPathNotFound},
      {"create new over existing", Path("plain"), Access::kReadWrite, Disposition::kCreateNew,
       kOsFileExists},
      {"directory for reading", Path("sub"), Access::kRead, Disposition::kOpenExisting,
       kOsAccessDenied},
      {"directory for writing", Path("sub"), Access::kReadWrite, Disposition::kOpenExisting,
       kOsAccessDenied},
      {"truncate without write access", Path("plain"), Access::kRead,
       Disposition::kTruncateExisting, kOsInvalidParameter},
      {"empty name", "", Access::kRead, Disposition::kOpenExisting, kOsPathNotFound},
      {"unknown access", Path("plain"), static_cast<Access>(0), Disposition::kOpenExisting,
       kOsInvalidParameter},
      {"unknown disposition", Path("plain"), Access::kRead, static_cast<Disposition>(9),
       kOsInvalidParameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastOsError(0);
    EXPECT_EQ(File::Open(c.path, c.access, Share::kDenyNone, c.disp), nullptr);
    EXPECT_EQ(GetLastOsError(), c.error);
  }
  // Several rows name this file, among them one that asks for truncation; none of the refused
  // opens may have changed it.
  EXPECT_EQ(ReadWholeFile(Path("plain")), "x");
}

TEST_F(FileTest, PermissionsAreEnforcedPerAccess) {
  // The child gives up its privileges, so other users must be able to search the directory for it
  // to reach the files.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const std::string unreadable = Path("unreadable"), readonly = Path("readonly");
  ASSERT_TRUE(WriteWholeFile(unreadable, "u"));
  ASSERT_TRUE(WriteWholeFile(readonly, "r"));
  // Mode 0222 allows writing but not reading. The read-write attempt fails for the child, and the
  // kWrite case passes only if File::Open falls back to a write-only descriptor.
  ASSERT_EQ(chmod(unreadable.c_str(), 0222), 0);
  ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
  EXPECT_EQ(RunInChild([&]() -> std::string {
              // Permission bits do not hold back a root process, so with full privileges the cases
              // that expect a refusal could open.
              std::string err = DropPrivileges();
              if (!err.empty()) return err;
              // The last case is the subtle one: kCreateAlways with kRead does get a read-only
              // descriptor through the fallback, but must still be refused because the file could
              // not be truncated with it.
              struct Case {
                const std::string* path;
                Access access;
                Disposition disp;
                bool ok;
              } cases[] = {
                  {&unreadable, Access::kRead, Disposition::kOpenExisting, false},
                  {&unreadable, Access::kWrite, Disposition::kOpenExisting, true},
                  {&readonly, Access::kRead, Disposition::kOpenExisting, true},
                  {&readonly, Access::kWrite, Disposition::kOpenExisting, false},
                  {&readonly, Access::kReadWrite, Disposition::kOpenExisting, false},
                  {&readonly, Access::kRead, Disposition::kCreateAlways, false},
              };
              for (const Case& c : cases) {
                SetLastOsError(0);
                const bool ok = File::Open(*c.path, c.access, Share::kDenyNone, c.disp) != nullptr;
                const std::string name = *c.path + " access " +
                                         std::to_string(static_cast<int>(c.access));
                // The result and the expectation differ, so ok alone tells which way the case went
                // wrong.
                if (ok != c.ok) return name + (ok ? " opened" : " refused");
                if (!ok && GetLastOsError() != kOsAccessDenied) {
                  return name + " error " + std::to_string(GetLastOsError());
                }
              }
              return "";
            }),
            "");
  // The refused kCreateAlways must not have emptied the file.
  EXPECT_EQ(ReadWholeFile(readonly), "r");
}

TEST_F(FileTest, TooManyOpenFilesIsError4) {
  ASSERT_TRUE(WriteWholeFile(Path("f"), "x"));
  const std::string path = Path("f");
  EXPECT_EQ(RunInChild([&]() -> std::string {
              // Descriptors already open, such as the standard streams, count towards the limit of
              // 16, so one of the 32 opens below has to fail.
              struct rlimit limit = {16, 16};
              if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "setrlimit failed";
              std::vector<std::unique_ptr<File>> files;
              for (int i = 0; i < 32; ++i) {
                auto f = File::Open(path, Access::kRead, Share::kDenyNone,
                                    Disposition::kOpenExisting);
                if (!f) {
                  return GetLastOsError() == kOsTooManyOpenFiles
                             ? ""
                             : "error " + std::to_string(GetLastOsError());
                }
                // The handle is kept so that its descriptor stays in use. If each were dropped at
                // the end of its round, the limit would not be reached.
                files.push_back(std::move(f));
              }
              return "no failure";
            }),
            "");
}

TEST_F(FileTest, DescriptorIsCloseOnExec) {
  auto f = OpenRw(Path("f"), Disposition::kCreateNew);
  ASSERT_NE(f, nullptr);
  // Without this flag a program started by the process would inherit the open file description,
  // and the locks would last until that copy closed too.
  EXPECT_NE(fcntl(f->fd(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(f->path(), Path("f"));
  EXPECT_EQ(f->access(), Access::kReadWrite);
  EXPECT_EQ(f->share(), Share::kDenyNone);
}

// --- Reading and writing ------------------------------------------------------

TEST_F(FileTest, ReadsAndWritesAtOffsets) {
  auto f = OpenRw(Path("f"), Disposition::kCreateNew);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->Write(0, "hello", 5));
  ASSERT_TRUE(f->Write(10, "world", 5));  // leaves a hole of zeros
  ASSERT_TRUE(f->Write(1, "EL", 2));
  uint64_t size = 0;
  ASSERT_TRUE(f->Size(&size));
  EXPECT_EQ(size, 15u);
  // The expected text contains zero bytes, so its length is given; built from the pointer alone it
  // would stop after "hELlo". Bytes 5 to 9 are the hole between the first and second writes.
  EXPECT_EQ(ReadAt(f.get(), 0, 15), std::string("hELlo\0\0\0\0\0world", 15));
  // Offsets 3 to 6 straddle the end of the written text and the start of the hole.
  EXPECT_EQ(ReadAt(f.get(), 3, 4), std::string("lo\0\0", 4));
}

TEST_F(FileTest, ShortReadAtEndOfFileSucceeds) {
  ASSERT_TRUE(WriteWholeFile(Path("f"), "0123456789"));
  auto f = OpenRw(Path("f"));
  ASSERT_NE(f, nullptr);
  // The rows read the whole file, across its end, exactly at its end and far beyond it. Offset 7
  // with length 10 gives the last three bytes, "789".
  const struct {
    uint64_t offset;
    size_t len;
    std::string expected;
  } cases[] = {
      {0, 10, "0123456789"}, {7, 10, "789"}, {10, 5, ""}, {1ull << 40, 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAt(f.get(), c.offset, c.len), c.expected) << "offset " << c.offset;
  }
}

TEST_F(FileTest, SetEndTruncatesAndExtendsWithZeros) {
  auto f = OpenRw(Path("f"), Disposition::kCreateNew);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->Write(0, "abcdef", 6));
  ASSERT_TRUE(f->SetEnd(3));
  uint64_t size = 0;
  ASSERT_TRUE(f->Size(&size));
  EXPECT_EQ(size, 3u);
  // Growing the file again must bring zeros, not the "def" that the shorter length cut off.
  ASSERT_TRUE(f->SetEnd(6));
  EXPECT_EQ(ReadAt(f.get(), 0, 10), std::string("abc\0\0\0", 6));
  EXPECT_TRUE(f->Flush());
}

TEST_F(FileTest, LargeWriteReadsBackWhole) {
  auto f = OpenRw(Path("f"), Disposition::kCreateNew);
  ASSERT_NE(f, nullptr);
  std::string data(3 * 1024 * 1024 + 17, '\0');
  // The byte pattern repeats every 896 positions, which does not divide 4096, so pages stored in
  // the wrong order would show up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 7);
  ASSERT_TRUE(f->Write(5, data.data(), data.size()));
  // Asks for 100 bytes more than were written, so a result equal to data also shows that the file
  // ends where the write did.
  EXPECT_EQ(ReadAt(f.get(), 5, data.size() + 100), data);
}

TEST_F(FileTest, OperationsNeedTheHandlesAccess) {
  ASSERT_TRUE(WriteWholeFile(Path("f"), "data"));
  struct Case {
    Access access;
    bool can_read, can_write;
  } cases[] = {
      {Access::kRead, true, false},
      {Access::kWrite, false, true},
      {Access::kReadWrite, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.access));
    // With ordinary permissions the descriptor is opened read-write whatever access is asked for,
    // so the refusals below come from the checks in Read, Write and SetEnd and not from the
    // kernel.
    auto f = File::Open(Path("f"), c.access, Share::kDenyNone, Disposition::kOpenExisting);
    ASSERT_NE(f, nullptr);
    char buf[4];
    size_t n = 0;
    SetLastOsError(0);
    EXPECT_EQ(f->Read(0, buf, 4, &n), c.can_read);
    if (!c.can_read) {
      EXPECT_EQ(GetLastOsError(), kOsAccessDenied);
    }
    SetLastOsError(0);
    EXPECT_EQ(f->Write(0, "DA", 2), c.can_write);
    if (!c.can_write) {
      EXPECT_EQ(GetLastOsError(), kOsAccessDenied);
    }
    SetLastOsError(0);
    // The file is already 4 bytes long, so a permitted SetEnd(4) leaves the data as it is, and the
    // final "DAta" reflects only the two bytes written.
    EXPECT_EQ(f->SetEnd(4), c.can_write);
    if (!c.can_write) {
      EXPECT_EQ(GetLastOsError(), kOsAccessDenied);
    }
  }
  EXPECT_EQ(ReadWholeFile(Path("f")), "DAta");
}

// --- Byte-range locks ---------------------------------------------------------

constexpr uint64_t kFar = kVmxLockBase + 1024 + (1ull << 32);  // needs 64 bits

// One lock already held and one requested by another handle; conflict tells whether the request
// must be refused.
struct LockCase {
  const char* what;
  LockKind held_kind;
  uint64_t held_offset, held_length;
  LockKind kind;
  uint64_t offset, length;
  bool conflict;
};

// In the near rows bytes 100 to 109 are held, so 109 still conflicts while 110, and the range 90
// to 99, are free. kFar and kFar - 2^32 agree in their low 32 bits, so that row would conflict
// only if an offset were cut to 32 bits. The last row uses the highest byte that ValidLockRange
// accepts.
const LockCase kLockCases[] = {
    {"shared beside shared", LockKind::kShared, 100, 10, LockKind::kShared, 100, 10, false},
    {"exclusive over shared", LockKind::kShared, 100, 10, LockKind::kExclusive, 105, 1, true},
    {"shared over exclusive", LockKind::kExclusive, 100, 10, LockKind::kShared, 109, 1, true},
    {"exclusive over exclusive", LockKind::kExclusive, 100, 10, LockKind::kExclusive, 100, 10,
     true},
    {"covering range", LockKind::kExclusive, 100, 10, LockKind::kShared, 50, 100, true},
    {"adjacent above", LockKind::kExclusive, 100, 10, LockKind::kExclusive, 110, 5, false},
    {"adjacent below", LockKind::kExclusive, 100, 10, LockKind::kExclusive, 90, 10, false},
    {"beyond 32 bits", LockKind::kExclusive, kFar, 1, LockKind::kExclusive, kFar, 1, true},
    {"beside a far lock", LockKind::kExclusive, kFar, 1, LockKind::kExclusive, kFar + 1, 1,
     false},
    {"far lock seen through 32 bits", LockKind::kExclusive, kFar, 1, LockKind::kExclusive,
     kFar - (1ull << 32), 1, false},
    {"last usable byte", LockKind::kExclusive, kReservedLockFirst - 1, 1, LockKind::kExclusive,
     kReservedLockFirst - 1, 1, true},
};

TEST_F(FileTest, LocksOfTwoHandlesInOneProcessConflict) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.what);
    // Both handles are local to the round, so their locks end with it and the next row starts with
    // an unlocked file.
    auto a = OpenRw(Path("f"), Disposition::kOpenAlways);
    auto b = OpenRw(Path("f"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->Lock(c.held_offset, c.held_length, c.held_kind));
    SetLastOsError(0);
    EXPECT_EQ(b->Lock(c.offset, c.length, c.kind), !c.conflict);
    if (!c.conflict) continue;
    EXPECT_EQ(GetLastOsError(), kOsLockViolation);
    // The holder itself is never in its own way.
    EXPECT_TRUE(a->Lock(c.offset, c.length, c.kind));
  }
}

TEST_F(FileTest, LocksOfAnotherProcessConflict) {
  const std::string path = Path("f");
  ASSERT_TRUE(WriteWholeFile(path, ""));
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.what);
    // Declared outside the lambda so that the handle survives the lambda's return; as a local it
    // would be destroyed there and the child's lock would be gone before b tries its own.
    std::unique_ptr<File> held;
    Child child([&]() -> std::string {
      held = File::Open(path, Access::kReadWrite, Share::kDenyNone, Disposition::kOpenExisting);
      return held && held->Lock(c.held_offset, c.held_length, c.held_kind) ? "" : "lock failed";
    });
    // Waiting for the report ensures that the child holds its lock before this process asks for
    // one.
    ASSERT_EQ(child.Report(), "");
    auto b = OpenRw(path);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Lock(c.offset, c.length, c.kind), !c.conflict);
    if (!c.conflict) continue;
    EXPECT_EQ(GetLastOsError(), kOsLockViolation);
    child.Finish();  // the child's locks end with it
    EXPECT_TRUE(b->Lock(c.offset, c.length, c.kind));
  }
}

TEST_F(FileTest, ClosingAnotherHandleKeepsTheLocks) {
  auto holder = OpenRw(Path("f"), Disposition::kCreateNew);
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(holder->Lock(kVmxWriterByte, 1, LockKind::kExclusive));
  // Open and close a second handle of the same process: with process-wide
  // locks this close would release the holder's lock.
  ASSERT_NE(OpenRw(Path("f")), nullptr);
  auto other = OpenRw(Path("f"));
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->Lock(kVmxWriterByte, 1, LockKind::kExclusive));
  // Closing the real holder does free the byte, which shows that the refusal above was due to this
  // handle's lock.
  holder.reset();
  EXPECT_TRUE(other->Lock(kVmxWriterByte, 1, LockKind::kExclusive));
}

TEST_F(FileTest, UnlockReleasesOnlyTheRangeGiven) {
  auto a = OpenRw(Path("f"), Disposition::kCreateNew);
  auto b = OpenRw(Path("f"));
  ASSERT_TRUE(a && b);
  // Two bytes are locked by one call and only the first is given back. The other handle can then
  // take that byte but not its neighbour, so an unlock may split a locked range.
  ASSERT_TRUE(a->Lock(kVmxReaderSlotFirst, 2, LockKind::kExclusive));
  ASSERT_TRUE(a->Unlock(kVmxReaderSlotFirst, 1));
  EXPECT_TRUE(b->Lock(kVmxReaderSlotFirst, 1, LockKind::kExclusive));
  EXPECT_FALSE(b->Lock(kVmxReaderSlotFirst + 1, 1, LockKind::kExclusive));
}

TEST_F(FileTest, LockRangesMustStayBelowTheReservedRegion) {
  auto f = OpenRw(Path("f"), Disposition::kCreateNew);
  ASSERT_NE(f, nullptr);
  // The rows are an empty range, the first reserved byte, a range that ends one byte inside the
  // reserved region, a byte used for share modes, and a length of 2^64 - 1, whose sum with offset
  // 1 wraps to 0.
  const struct {
    uint64_t offset, length;
  } cases[] = {
      {100, 0},
      {kReservedLockFirst, 1},
      {kReservedLockFirst - 1, 2},
      {kShareDenyWriteMark, 1},
      {1, ~0ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    SetLastOsError(0);
    EXPECT_FALSE(f->Lock(c.offset, c.length, LockKind::kExclusive));
    EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
    SetLastOsError(0);
    // Nothing is locked here, and unlocking a valid free range would succeed, so this failure can
    // only come from the range check.
    EXPECT_FALSE(f->Unlock(c.offset, c.length));
    EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
  }
}

// A descriptor on a file nobody may write can only take shared locks; its
// exclusive locks still keep each other out.
TEST_F(FileTest, ExclusiveLocksOnReadOnlyFileExcludeEachOther) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const std::string path = Path("f");
  ASSERT_TRUE(WriteWholeFile(path, "x"));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(RunInChild([&]() -> std::string {
              // A root process could open the file read-write despite mode 0444, and then its
              // locks would be real exclusive ones and the emulation would not run.
              std::string err = DropPrivileges();
              if (!err.empty()) return err;
              auto a = File::Open(path, Access::kRead, Share::kDenyNone,
                                  Disposition::kOpenExisting);
              auto b = File::Open(path, Access::kRead, Share::kDenyNone,
                                  Disposition::kOpenExisting);
              if (!a || !b) return "open failed";
              if (!a->Lock(kVmxReaderSlotFirst, 1, LockKind::kExclusive)) return "a refused";
              if (b->Lock(kVmxReaderSlotFirst, 1, LockKind::kExclusive)) return "b got it too";
              if (GetLastOsError() != kOsLockViolation) return "wrong error";
              // The neighbouring byte is free, so a's lock must not reach beyond the range it was
              // taken for.
              if (!b->Lock(kVmxReaderSlotFirst + 1, 1, LockKind::kExclusive)) {
                return "b refused a free byte";
              }
              // This wider range includes the byte b holds, and one byte held by another handle is
              // enough to refuse the whole of it.
              if (a->Lock(kVmxCommitLockOffset, kVmxCommitLockLength, LockKind::kExclusive)) {
                return "a got a range b holds part of";
              }
              // Unlocking must drop the shared lock that stands in for a's exclusive one;
              // otherwise b's first check would still find the byte held.
              if (!a->Unlock(kVmxReaderSlotFirst, 1)) return "unlock failed";
              if (!b->Lock(kVmxReaderSlotFirst, 1, LockKind::kExclusive)) return "b refused";
              return "";
            }),
            "");
}

}  // namespace
}  // namespace kv::platform
