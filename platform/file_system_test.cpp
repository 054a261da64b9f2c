/*
 * Exercises delete, rename, copy, existence checks and temporary files on a real scratch
 * directory. The fixture sets up two files, a and b, and a directory sub for each of its tests.
 * ErrorOf clears the last-error value before an operation, so an error left by an earlier call
 * cannot pass for this one's, and contents are read back to show that refused operations changed
 * nothing.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os_error.h"
#include "platform/test_fixtures.h"

namespace kv::platform {
namespace {

using test_support::ReadWholeFile;
using test_support::ScratchDir;
using test_support::WriteWholeFile;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set, so that the destructor can tell unset from set to an
  // empty string.
  std::optional<std::string> old_;
};

// Leaves out "." and "..", so an empty directory counts 0. A directory that cannot be opened gives
// -1, which no expected count equals.
int EntriesIn(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(d)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  }
  closedir(d);
  return n;
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(WriteWholeFile(Path("a"), "alpha"));
    // b is longer than a, so copying a over b without truncating would leave part of the old text
    // behind.
    ASSERT_TRUE(WriteWholeFile(Path("b"), "bravo-bravo"));
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  }
  std::string Path(const std::string& name) const { return dir_.Join(name); }

  // Runs op and returns 0 when it succeeded, else the last-error value.
  template <typename Op>
  uint32_t ErrorOf(Op op) {
    SetLastOsError(0);
    return op() ? 0 : GetLastOsError();
  }

  ScratchDir dir_;
};

TEST_F(FileSystemTest, DeleteFile) {
  EXPECT_EQ(ErrorOf([&] { return DeleteFile(Path("a")); }), 0u);
  EXPECT_FALSE(FileExists(Path("a")));
  EXPECT_EQ(ErrorOf([&] { return DeleteFile(Path("a")); }), kOsFileNotFound);
  EXPECT_EQ(ErrorOf([&] { return DeleteFile(Path("nodir/a")); }), kOsPathNotFound);
  // unlink does not remove directories; the refusal has to surface as access denied and leave sub
  // in place.
  EXPECT_EQ(ErrorOf([&] { return DeleteFile(Path("sub")); }), kOsAccessDenied);
  EXPECT_TRUE(FileExists(Path("sub")));
}

TEST_F(FileSystemTest, RenameFileMovesAndNeverReplaces) {
  EXPECT_EQ(ErrorOf([&] { return RenameFile(Path("a"), Path("sub/c")); }), 0u);
  EXPECT_EQ(ReadWholeFile(Path("sub/c")), "alpha");
  EXPECT_FALSE(FileExists(Path("a")));

  EXPECT_EQ(ErrorOf([&] { return RenameFile(Path("sub/c"), Path("b")); }), kOsFileExists);
  EXPECT_EQ(ReadWholeFile(Path("sub/c")), "alpha");
  EXPECT_EQ(ReadWholeFile(Path("b")), "bravo-bravo");

  EXPECT_EQ(ErrorOf([&] { return RenameFile(Path("missing"), Path("x")); }), kOsFileNotFound);
  EXPECT_EQ(ErrorOf([&] { return RenameFile(Path("nodir/x"), Path("x")); }), kOsPathNotFound);
  // The source b exists here, so the error must be judged by the target, whose parent is missing.
  // Judged by the source it would come out as file not found.
  EXPECT_EQ(ErrorOf([&] { return RenameFile(Path("b"), Path("nodir/x")); }), kOsPathNotFound);
  // A directory moves with its contents, so the file moved to sub/c at the start is now sub2/c.
  EXPECT_EQ(ErrorOf([&] { return RenameFile(Path("sub"), Path("sub2")); }), 0u);
  EXPECT_TRUE(FileExists(Path("sub2/c")));
}

struct CopyCase {
  const char* what;
  std::string from, to;
  bool fail_if_exists;
  uint32_t error;
  // The target's contents afterwards, where "<missing>" means that there is no such file.
  std::string to_after;
};

TEST_F(FileSystemTest, CopyFile) {
  // The cases run in order on the same files and build on each other. The first makes "new", which
  // the third needs as its existing target; the second fills b with "alpha", which is why the copy
  // of b onto itself expects that text.
  const CopyCase cases[] = {
      {"to a new name", "a", "new", true, 0, "alpha"},
      {"onto a longer file", "a", "b", false, 0, "alpha"},
      {"onto an existing file, refused", "b", "new", true, kOsFileExists, "alpha"},
      {"onto itself", "b", "b", false, kOsAccessDenied, "alpha"},
      {"missing source", "missing", "c", false, kOsFileNotFound, "<missing>"},
      {"into a missing directory", "a", "nodir/c", false, kOsPathNotFound, "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] { return CopyFile(Path(c.from), Path(c.to), c.fail_if_exists); }),
              c.error);
    EXPECT_EQ(ReadWholeFile(Path(c.to)), c.to_after);
  }
  EXPECT_EQ(ReadWholeFile(Path("a")), "alpha");
}

TEST_F(FileSystemTest, CopyFileOntoAHardLinkOfItselfKeepsTheData) {
  ASSERT_EQ(link(Path("b").c_str(), Path("b-link").c_str()), 0);
  // The two names differ, so only the comparison of device and inode can catch this case.
  EXPECT_EQ(ErrorOf([&] { return CopyFile(Path("b"), Path("b-link"), false); }),
            kOsAccessDenied);
  EXPECT_EQ(ReadWholeFile(Path("b")), "bravo-bravo");
}

TEST_F(FileSystemTest, CopyFileHonoursShareModes) {
  // This handle denies writers, so opening b as the copy target must fail before b is truncated.
  auto locked = File::Open(Path("b"), Access::kRead, Share::kDenyWrite,
                           Disposition::kOpenExisting);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(ErrorOf([&] { return CopyFile(Path("a"), Path("b"), false); }), kOsAccessDenied);
  EXPECT_EQ(ReadWholeFile(Path("b")), "bravo-bravo");
}

TEST_F(FileSystemTest, FileExists) {
  // A fifo has a name but is neither a regular file nor a directory, so FileExists must say no.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"a", true}, {"sub", true}, {"missing", false}, {"nodir/a", false},
               {"fifo", false}};
  for (const auto& c : cases) EXPECT_EQ(FileExists(Path(c.name)), c.exists) << c.name;
}

TEST_F(FileSystemTest, TempFileVanishesWithItsHandle) {
  auto tmp = CreateTempFile(Path("sub"));
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(tmp->access(), Access::kReadWrite);
  EXPECT_EQ(tmp->share(), Share::kDenyAll);
  // rfind from position 0 can match only at the very start, so a result of 0 means the path begins
  // with the directory.
  EXPECT_EQ(tmp->path().rfind(Path("sub/"), 0), 0u) << tmp->path();
  // The name is already gone while the handle is open, yet the write and read below still work.
  EXPECT_EQ(EntriesIn(Path("sub")), 0);
  ASSERT_TRUE(tmp->Write(0, "spill", 5));
  char buf[8];
  size_t n = 0;
  ASSERT_TRUE(tmp->Read(0, buf, sizeof buf, &n));
  EXPECT_EQ(std::string(buf, n), "spill");
  tmp.reset();
  EXPECT_EQ(EntriesIn(Path("sub")), 0);
}

TEST_F(FileSystemTest, TempFileDefaultsToTempDirectory) {
  // The temporary string lives only to the end of this statement, which is enough because setenv
  // copies the value.
  ScopedEnv env("TMPDIR", Path("sub").c_str());
  auto tmp = CreateTempFile("");
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(tmp->path().rfind(Path("sub/"), 0), 0u) << tmp->path();

  SetLastOsError(0);
  EXPECT_EQ(CreateTempFile(Path("nodir")), nullptr);
  EXPECT_EQ(GetLastOsError(), kOsPathNotFound);
}

TEST(TempDirectoryTest, FollowsTmpdir) {
  // The directories need not exist, since TempDirectory only edits the string. Stripping stops at
  // one character, so "/" keeps its slash.
  const struct {
    const char* tmpdir;
    const char* expected;
  } cases[] = {
      {nullptr, "/tmp"}, {"", "/tmp"}, {"/var/tmp", "/var/tmp"}, {"/var/tmp//", "/var/tmp"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(TempDirectory(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

}  // namespace
}  // namespace kv::platform
