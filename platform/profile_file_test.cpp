/*
 * Checks reading, writing and removing profile values against real files in a scratch directory.
 * Where a test compares the whole file, a stray change to another line shows up too. Inode numbers
 * tell a replaced file from an untouched one. Two tests need a second process: one gives up its
 * privileges to meet an unreadable file, the other competes with threads for the same file.
 */
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/env_test_support.h"
#include "platform/os_error.h"
#include "platform/test_fixtures.h"

namespace kv::platform {
namespace {

using test_support::Child;
using test_support::DropPrivileges;
using test_support::ReadWholeFile;
using test_support::RunInChild;
using test_support::ScopedCurrentDirectory;
using test_support::ScopedEnv;
using test_support::ScratchDir;
using test_support::WriteWholeFile;

// A rename puts another inode at the path while a file left alone keeps its number, so comparing
// two results tells the cases apart. Gives 0 when stat fails.
ino_t InodeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ProfileFileTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running without its directory.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string Path(const char* name = "kelvardo.INI") const { return dir_.Join(name); }

  ScratchDir dir_;
};

TEST_F(ProfileFileTest, WrittenValuesAreReadBackAndMissingValuesRemoveKeys) {
  const std::string path = Path();
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Maximize", "No", path));
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "XPos", "120", path));
  ASSERT_TRUE(WritePrivateProfileStringA("__Dont_Touch_Me__", "Sectors", "0", path));
  // New keys go to the end of their section, and a new section goes to the end of the file.
  EXPECT_EQ(ReadWholeFile(path), "[Main]\nMaximize=No\nXPos=120\n[__Dont_Touch_Me__]\nSectors=0\n");
  EXPECT_EQ(GetPrivateProfileStringA("main", "XPOS", "none", 1024, path), "120");

  ASSERT_TRUE(WritePrivateProfileStringA("Main", "XPos", std::nullopt, path));
  EXPECT_EQ(GetPrivateProfileStringA("Main", "XPos", "none", 1024, path), "none");
  EXPECT_EQ(ReadWholeFile(path), "[Main]\nMaximize=No\n[__Dont_Touch_Me__]\nSectors=0\n");
}

TEST_F(ProfileFileTest, ReadsAreCutToTheBuffer) {
  const std::string path = Path();
  ASSERT_TRUE(WritePrivateProfileStringA("S", "K", std::string(2000, 'v'), path));
  // 2000 characters through a buffer of 1024 leave 1023; size 1 has room for the terminator alone,
  // and size 0 for nothing. The default is cut by the same rule, so "default" with size 4 becomes
  // "def".
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", 1024, path), std::string(1023, 'v'));
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", 1, path), "");
  EXPECT_EQ(GetPrivateProfileStringA("S", "K", "", 0, path), "");
  EXPECT_EQ(GetPrivateProfileStringA("S", "Missing", "default", 4, path), "def");
  // Shows that the short reads above came from cutting, not from a shortened stored value.
  EXPECT_EQ(ReadProfileValue(path, "S", "K"), std::string(2000, 'v'));
}

TEST_F(ProfileFileTest, ABareNameIsAFileInTheCurrentDirectory) {
  ScopedCurrentDirectory cwd(dir_.path());
  ASSERT_TRUE(cwd.ok());
  // The name has no slash, so the lock and the temporary file are made in ".".
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Minimize", "No", "kelvardo.INI"));
  EXPECT_EQ(ReadWholeFile(Path()), "[Main]\nMinimize=No\n");
  EXPECT_EQ(GetPrivateProfileStringA("Main", "Minimize", "", 1024, "kelvardo.INI"), "No");
  // Names are case-sensitive on this system: another file.
  EXPECT_EQ(GetPrivateProfileStringA("Main", "Minimize", "?", 1024, "KELVARDO.ini"), "?");
}

TEST_F(ProfileFileTest, AWriteReplacesTheFileAndKeepsEverythingElse) {
  const std::string path = Path();
  // CRLF line ends, a comment, a line without = and a blank line show that changing one value
  // keeps the rest byte for byte.
  const std::string before = "; settings\r\n[Main]\r\nXPos=1\r\nodd line\r\n\r\n[Other]\r\nA=1\r\n";
  ASSERT_TRUE(WriteWholeFile(path, before));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // The temporary file is created while the old one still exists, so the two cannot share an inode
  // number and the comparison below is reliable.
  const ino_t old_inode = InodeOf(path);
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "XPos", "2", path));
  EXPECT_EQ(ReadWholeFile(path),
            "; settings\r\n[Main]\r\nXPos=2\r\nodd line\r\n\r\n[Other]\r\nA=1\r\n");
  // Replaced by rename, not rewritten in place, and with the same permissions.
  EXPECT_NE(InodeOf(path), old_inode);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"kelvardo.INI"});
}

TEST_F(ProfileFileTest, AWriteThatChangesNothingLeavesTheFile) {
  const std::string path = Path();
  // The value already reads as 5 despite the spaces around =, so setting 5 leaves the text equal
  // and no rename takes place; removing the absent Width ends the same way.
  ASSERT_TRUE(WriteWholeFile(path, "[Main]\nXPos = 5\n"));
  const ino_t inode = InodeOf(path);
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "XPos", "5", path));
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Width", std::nullopt, path));
  EXPECT_EQ(InodeOf(path), inode);
  EXPECT_EQ(ReadWholeFile(path), "[Main]\nXPos = 5\n");
  // Removing from a missing file does not create one.
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "XPos", std::nullopt, Path("absent.ini")));
  EXPECT_EQ(ReadWholeFile(Path("absent.ini")), "<missing>");
}

TEST_F(ProfileFileTest, AFileThatIsNoProfileGivesDefaultsAndIsRewrittenCleanly) {
  const std::string path = Path();
  // The explicit length carries the bytes from the NUL on into the string; a plain C string would
  // end there and leave a valid profile.
  ASSERT_TRUE(WriteWholeFile(path, std::string("[Main]\nXPos=1\n\0\x01garbage", 22)));
  EXPECT_EQ(GetPrivateProfileStringA("Main", "XPos", "default", 1024, path), "default");
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "YPos", "7", path));
  // XPos is gone: nothing is salvaged from text that does not parse.
  EXPECT_EQ(ReadWholeFile(path), "[Main]\nYPos=7\n");
}

TEST_F(ProfileFileTest, WritesThatCannotBeDoneLeaveTheFileAsItWas) {
  const std::string path = Path();
  ASSERT_TRUE(WriteWholeFile(path, "[Main]\nXPos=1\n"));
  // The first four cases fail the name check before a file is opened. The last passes it and stops
  // at the directory lock, because the directory cannot be opened.
  const struct {
    const char* section;
    const char* key;
    const char* value;
    std::string file;
    uint32_t error;
  } cases[] = {
      {"Main", "XPos", "1\n[Evil]", path, kOsInvalidParameter},
      {"Ma]in", "XPos", "1", path, kOsInvalidParameter},
      {"Main", "X=Pos", "1", path, kOsInvalidParameter},
      {"Main", "", "1", path, kOsInvalidParameter},
      {"Main", "XPos", "1", dir_.Join("no/such/dir/kelvardo.INI"), kOsPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.section + "/" + c.key);
    // Cleared so that an error left by the previous case cannot satisfy the check.
    SetLastOsError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, c.file));
    EXPECT_EQ(GetLastOsError(), c.error);
  }
  EXPECT_EQ(ReadWholeFile(path), "[Main]\nXPos=1\n");
}

TEST_F(ProfileFileTest, AFileThatMayNotBeReadIsLeftAlone) {
  const std::string path = Path();
  ASSERT_TRUE(WriteWholeFile(path, "[Main]\nXPos=1\n"));
  // With the directory open to everyone, the child could replace the file by rename; only the
  // failed read makes the write stop.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // The privileges are dropped in a child because the rest of the test program must keep them. An
  // empty report means success; other text names the step that failed.
  EXPECT_EQ(RunInChild([&]() -> std::string {
              std::string dropped = DropPrivileges();
              if (!dropped.empty()) return dropped;
              if (GetPrivateProfileStringA("Main", "XPos", "default", 1024, path) != "default") {
                return "read something from an unreadable file";
              }
              if (WritePrivateProfileStringA("Main", "XPos", "2", path)) {
                return "replaced a file it could not read";
              }
              if (GetLastOsError() != kOsAccessDenied) {
                return "error " + std::to_string(GetLastOsError());
              }
              return "";
            }),
            "");
  // Restores access so that the parent can read the file back.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadWholeFile(path), "[Main]\nXPos=1\n");
}

TEST_F(ProfileFileTest, ALinkIsWrittenThroughToItsTarget) {
  const std::string target = Path("real.ini");
  const std::string link = Path("link.ini");
  ASSERT_TRUE(WriteWholeFile(target, "[Main]\nXPos=1\n"));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "XPos", "9", link));
  struct stat info;
  // lstat is needed here, since stat would follow the link and describe the target.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadWholeFile(target), "[Main]\nXPos=9\n");
}

TEST_F(ProfileFileTest, ConcurrentWritersLoseNoValue) {
  const std::string path = Path();
  constexpr int kThreads = 8;
  constexpr int kKeys = 25;
  // One writer in another process, forked before any thread starts.
  Child child([&]() -> std::string {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "P" + std::to_string(k);
      if (!WritePrivateProfileStringA("Section0", key, key, path)) return "write failed";
    }
    return "";
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&path, t] {
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
        // Key names are unique per thread, so each of the 8 * 25 values must survive, while k % 3
        // makes the threads share sections. The result is not checked here, but a failed write
        // shows up as a missing value below.
        WritePrivateProfileStringA("Section" + std::to_string(k % 3), key, key, path);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(child.Report(), "");
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
      EXPECT_EQ(ReadProfileValue(path, "Section" + std::to_string(k % 3), key), key);
    }
  }
  for (int k = 0; k < kKeys; ++k) {
    const std::string key = "P" + std::to_string(k);
    EXPECT_EQ(ReadProfileValue(path, "Section0", key), key);
  }
}

TEST_F(ProfileFileTest, TheUserProfileLivesInTheConfigurationDirectory) {
  // Points the user's configuration directory at the scratch directory. The kelvardo folder in it
  // does not exist yet, so the write has to create it.
  ScopedEnv config("XDG_CONFIG_HOME", dir_.path());
  ASSERT_TRUE(WriteProfileStringA("Desktop", "Wallpaper", "none"));
  EXPECT_EQ(ReadWholeFile(dir_.Join("kelvardo/user-profile.ini")), "[Desktop]\nWallpaper=none\n");
  EXPECT_EQ(GetProfileStringA("desktop", "wallpaper", "", 1024), "none");
  EXPECT_EQ(GetPrivateProfileStringA("Desktop", "Wallpaper", "", 1024, ""), "none");
}

}  // namespace
}  // namespace kv::platform
