#include "platform/share_mode.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <memory>
#include <string>

#include "platform/file.h"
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

struct Mode {
  Access access;
  Share share;
};

std::string Name(Mode m) {
  static const char* const kAccess[] = {"?", "read", "write", "read-write"};
  static const char* const kShare[] = {"deny-none", "deny-read", "deny-write", "deny-all"};
  return std::string(kAccess[static_cast<int>(m.access)]) + "/" +
         kShare[static_cast<int>(m.share)];
}

constexpr Mode kModes[12] = {
    {Access::kRead, Share::kDenyNone},      {Access::kRead, Share::kDenyRead},
    {Access::kRead, Share::kDenyWrite},     {Access::kRead, Share::kDenyAll},
    {Access::kWrite, Share::kDenyNone},     {Access::kWrite, Share::kDenyRead},
    {Access::kWrite, Share::kDenyWrite},    {Access::kWrite, Share::kDenyAll},
    {Access::kReadWrite, Share::kDenyNone}, {Access::kReadWrite, Share::kDenyRead},
    {Access::kReadWrite, Share::kDenyWrite}, {Access::kReadWrite, Share::kDenyAll},
};

// Row: the mode of the handle already open. Column: the mode of a new open, in
// the order of kModes. 'Y' the new open succeeds, '-' it is refused with 5.
//                                R/ W/ RW/    (DN DR DW DA in each group)
constexpr const char* kAllowed[12] = {
    /* R/DN  */ "Y-Y-" "Y-Y-" "Y-Y-",
    /* R/DR  */ "----" "Y-Y-" "----",
    /* R/DW  */ "Y-Y-" "----" "----",
    /* R/DA  */ "----" "----" "----",
    /* W/DN  */ "YY--" "YY--" "YY--",
    /* W/DR  */ "----" "YY--" "----",
    /* W/DW  */ "YY--" "----" "----",
    /* W/DA  */ "----" "----" "----",
    /* RW/DN */ "Y---" "Y---" "Y---",
    /* RW/DR */ "----" "Y---" "----",
    /* RW/DW */ "Y---" "----" "----",
    /* RW/DA */ "----" "----" "----",
};

std::unique_ptr<File> OpenWith(const std::string& path, Mode m,
                               Disposition d = Disposition::kOpenExisting) {
  return File::Open(path, m.access, m.share, d);
}

// Checks one row of the matrix: the existing handle is open (somewhere), every
// new open of this process is tried against it.
void CheckRow(const std::string& path, int row) {
  for (int col = 0; col < 12; ++col) {
    SCOPED_TRACE("existing " + Name(kModes[row]) + ", new " + Name(kModes[col]));
    SetLastOsError(0);
    auto second = OpenWith(path, kModes[col]);
    if (kAllowed[row][col] == 'Y') {
      EXPECT_NE(second, nullptr) << "error " << GetLastOsError();
    } else {
      EXPECT_EQ(second, nullptr);
      EXPECT_EQ(GetLastOsError(), kOsAccessDenied);
    }
  }
}

class ShareModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    path_ = dir_.Join("data");
    ASSERT_TRUE(WriteWholeFile(path_, "contents"));
  }
  ScratchDir dir_;
  std::string path_;
};

TEST_F(ShareModeTest, MatrixWithinOneProcess) {
  for (int row = 0; row < 12; ++row) {
    auto first = OpenWith(path_, kModes[row]);
    ASSERT_NE(first, nullptr) << Name(kModes[row]);
    CheckRow(path_, row);
  }
}

TEST_F(ShareModeTest, MatrixAcrossProcesses) {
  for (int row = 0; row < 12; ++row) {
    const std::string path = path_;
    const Mode mode = kModes[row];
    std::unique_ptr<File> held;
    Child child([&] { return (held = OpenWith(path, mode)) ? "" : "open failed"; });
    ASSERT_EQ(child.Report(), "") << Name(mode);
    CheckRow(path_, row);
  }
}

TEST_F(ShareModeTest, ClosingTheHandleEndsItsShareMode) {
  auto exclusive = OpenWith(path_, {Access::kReadWrite, Share::kDenyAll});
  ASSERT_NE(exclusive, nullptr);
  EXPECT_EQ(OpenWith(path_, {Access::kRead, Share::kDenyNone}), nullptr);
  exclusive.reset();
  EXPECT_NE(OpenWith(path_, {Access::kRead, Share::kDenyNone}), nullptr);
}

TEST_F(ShareModeTest, ShareModeEndsWhenItsProcessEnds) {
  const std::string path = path_;
  std::unique_ptr<File> held;
  Child child([&] {
    return (held = OpenWith(path, {Access::kRead, Share::kDenyAll})) ? "" : "open failed";
  });
  ASSERT_EQ(child.Report(), "");
  EXPECT_EQ(OpenWith(path_, {Access::kRead, Share::kDenyNone}), nullptr);
  child.Finish();
  EXPECT_NE(OpenWith(path_, {Access::kRead, Share::kDenyNone}), nullptr);
}

// Truncating is writing: a handle that denies write keeps even a read-only
// open from truncating, and the refused open leaves the contents alone.
TEST_F(ShareModeTest, RefusedTruncationLeavesTheFileIntact) {
  auto reader = OpenWith(path_, {Access::kRead, Share::kDenyWrite});
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(OpenWith(path_, {Access::kRead, Share::kDenyNone}, Disposition::kCreateAlways),
            nullptr);
  EXPECT_EQ(GetLastOsError(), kOsAccessDenied);
  EXPECT_EQ(OpenWith(path_, {Access::kReadWrite, Share::kDenyNone},
                     Disposition::kTruncateExisting),
            nullptr);
  EXPECT_EQ(ReadWholeFile(path_), "contents");
  EXPECT_NE(OpenWith(path_, {Access::kRead, Share::kDenyNone}), nullptr);
}

// A file nobody may write still gets share modes, from read-only descriptors.
TEST_F(ShareModeTest, ReadOnlyFileKeepsShareModes) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  const std::string path = path_;
  std::unique_ptr<File> a, b;
  Child child([&]() -> std::string {
    std::string err = DropPrivileges();
    if (!err.empty()) return err;
    if (OpenWith(path, {Access::kReadWrite, Share::kDenyNone}) != nullptr) {
      return "read-write open of a read-only file succeeded";
    }
    if (!(a = OpenWith(path, {Access::kRead, Share::kDenyWrite}))) return "reader 1 refused";
    if (!(b = OpenWith(path, {Access::kRead, Share::kDenyNone}))) return "reader 2 refused";
    if (OpenWith(path, {Access::kRead, Share::kDenyRead}) != nullptr) {
      return "deny-read open succeeded beside readers";
    }
    if (GetLastOsError() != kOsAccessDenied) return "deny-read refused with wrong error";
    return "";
  });
  ASSERT_EQ(child.Report(), "");
  // Another process is held to the child's deny-write, and may still read.
  EXPECT_EQ(OpenWith(path_, {Access::kReadWrite, Share::kDenyNone}), nullptr);
  EXPECT_EQ(GetLastOsError(), kOsAccessDenied);
  EXPECT_NE(OpenWith(path_, {Access::kRead, Share::kDenyNone}), nullptr);
}

// A file that may be written but not read: its write-only descriptors hold
// their marks with exclusive locks, and still coexist.
TEST_F(ShareModeTest, WriteOnlyFileKeepsShareModes) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0222), 0);
  const std::string path = path_;
  std::unique_ptr<File> a, b, c;
  Child child([&]() -> std::string {
    std::string err = DropPrivileges();
    if (!err.empty()) return err;
    if (OpenWith(path, {Access::kRead, Share::kDenyNone}) != nullptr) {
      return "read open of an unreadable file succeeded";
    }
    if (GetLastOsError() != kOsAccessDenied) return "unreadable file: wrong error";
    if (!(a = OpenWith(path, {Access::kWrite, Share::kDenyNone}))) return "writer 1 refused";
    if (!(b = OpenWith(path, {Access::kWrite, Share::kDenyNone}))) return "writer 2 refused";
    if (OpenWith(path, {Access::kWrite, Share::kDenyWrite}) != nullptr) {
      return "deny-write open succeeded beside writers";
    }
    if (!(c = OpenWith(path, {Access::kWrite, Share::kDenyRead}))) return "deny-read refused";
    return "";
  });
  ASSERT_EQ(child.Report(), "");
  EXPECT_EQ(OpenWith(path_, {Access::kRead, Share::kDenyNone}), nullptr);
  EXPECT_EQ(OpenWith(path_, {Access::kReadWrite, Share::kDenyWrite}), nullptr);
  EXPECT_NE(OpenWith(path_, {Access::kWrite, Share::kDenyNone}), nullptr);
}

// Several processes race to open the file for exclusive use; a counter in
// shared memory records how many hold it at once. Run with descriptors that
// take the exclusive gate, and with read-only descriptors that can only share
// it and depend on every open taking its marks before it checks.
void RaceForExclusiveUse(const std::string& path, Mode mode, bool unprivileged) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 500;
  struct Shared {
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> successes{0};
  };
  void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                   -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  Shared* shared = new (mem) Shared;
  pid_t pids[kProcesses];
  for (pid_t& pid : pids) {
    pid = fork();
    if (pid == 0) {
      if (unprivileged && !DropPrivileges().empty()) _exit(2);
      for (int i = 0; i < kRounds; ++i) {
        auto f = OpenWith(path, mode);
        if (!f) continue;
        shared->successes.fetch_add(1);
        if (shared->holders.fetch_add(1) != 0) shared->overlaps.fetch_add(1);
        usleep(20);  // hold the file for a moment, so that holders can overlap
        shared->holders.fetch_sub(1);
      }
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_EQ(shared->overlaps.load(), 0);
  EXPECT_GT(shared->successes.load(), 0);
  munmap(mem, sizeof(Shared));
}

TEST_F(ShareModeTest, RacingOpensNeverOverlap) {
  RaceForExclusiveUse(path_, {Access::kReadWrite, Share::kDenyAll}, false);
}

TEST_F(ShareModeTest, RacingReadOnlyOpensNeverOverlap) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  RaceForExclusiveUse(path_, {Access::kRead, Share::kDenyRead}, true);
}

}  // namespace
}  // namespace kv::platform
