/*
 * Checks how an extension is swapped on fixed paths and, for the running test binary, how its own
 * path is found and extended. The last two tests expect that binary to be named kv_platform_tests.
 */
#include "platform/program_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kv::platform {
namespace {

TEST(ProgramPathTest, ReplaceExtension) {
  // The cases pin the edges: a lone trailing dot counts as an empty extension and is replaced, and
  // only the last dot of archive.tar.gz starts the part that is cut.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/kv/kelvardo", "/opt/kv/kelvardo.ENV"},
      {"/opt/kv/kelvardo.exe", "/opt/kv/kelvardo.ENV"},
      {"/opt/kv/archive.tar.gz", "/opt/kv/archive.tar.ENV"},
      {"/opt/kv.d/kelvardo", "/opt/kv.d/kelvardo.ENV"},  // dots in folders do not count
      {"/opt/kv/.tool", "/opt/kv/.tool.ENV"},            // a hidden file has no extension
      {"/opt/kv/name.", "/opt/kv/name.ENV"},
      {"kelvardo.bin", "kelvardo.ENV"},
      {"kelvardo", "kelvardo.ENV"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(ReplaceExtension(path, ".ENV"), expected) << path;
  }
}

TEST(ProgramPathTest, NamesTheRunningTestProgram) {
  const std::optional<std::string> path = ProgramPath();
  ASSERT_TRUE(path.has_value());
  ASSERT_FALSE(path->empty());
  EXPECT_EQ(path->front(), '/');
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "kv_platform_tests");
  // Confirms that the path leads to a real file and is not just a plausible string.
  struct stat st;
  ASSERT_EQ(stat(path->c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(ProgramPathTest, FileWithExtensionIsInTheProgramsFolder) {
  const std::optional<std::string> env = ProgramFileWithExtension(".ENV");
  ASSERT_TRUE(env.has_value());
  const std::string program = *ProgramPath();
  EXPECT_EQ(*env, program.substr(0, program.rfind('/') + 1) + "kv_platform_tests.ENV");
}

}  // namespace
}  // namespace kv::platform
