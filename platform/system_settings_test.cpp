/*
 * Checks the drag setting at three levels: the SystemSettings object on an explicit path, the
 * SystemParametersInfoA call, and the choice of path from the environment. Each test that touches
 * files works in its own scratch directory. Tests of the call point KELVARDO_SYSTEM_SETTINGS there
 * first, because the call looks up its path from the environment.
 */
#include "platform/system_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/env_test_support.h"
#include "platform/os_error.h"
#include "platform/test_fixtures.h"

namespace kv::platform {
namespace {

using test_support::ReadWholeFile;
using test_support::ScopedEnv;
using test_support::ScratchDir;
using test_support::WriteWholeFile;

TEST(SystemSettingsTest, TheDragSettingIsReadFromTheSettingsFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("settings.ini");
  // The last case passes its length, 29, because the text is 28 characters plus a NUL; without the
  // length the string would end before the NUL and the case would expect off.
  const struct {
    std::optional<std::string> contents;  // nothing: no file
    bool on;
  } cases[] = {
      {std::nullopt, true},
      {"", true},
      {"[Desktop]\n", true},
      {"[Desktop]\nDragFullWindows=0\n", false},
      {"[desktop]\ndragfullwindows = 0 \n", false},
      {"[Desktop]\nDragFullWindows=1\n", true},
      {"[Desktop]\nDragFullWindows=2\n", true},
      {"[Desktop]\nDragFullWindows=-1\n", true},
      {"[Desktop]\nDragFullWindows=off\n", true},
      {"[Desktop]\nDragFullWindows=\n", true},
      {"[Other]\nDragFullWindows=0\n", true},
      {std::string("[Desktop]\nDragFullWindows=0\n\0", 29), true},  // no profile text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents.value_or("no file"));
    // Removes the previous case's file, so that a case without contents really runs with no file.
    std::remove(path.c_str());
    if (c.contents) {
      ASSERT_TRUE(WriteWholeFile(path, *c.contents));
    }
    EXPECT_EQ(SystemSettings(path).DragFullWindows(), c.on);
  }
}

TEST(SystemSettingsTest, AChangeAndItsRestorationShowInTheFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // The "emulated" directory does not exist yet, so the first set call has to create it.
  ScopedEnv named("KELVARDO_SYSTEM_SETTINGS", dir.Join("emulated/system.ini"));
  // Starts at 7, neither 0 nor 1, so the check below proves that the call stored a value.
  uint32_t cell = 7;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &cell, 0));
  EXPECT_EQ(cell, 1u);
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, 0, nullptr,
                                    SPIF_UPDATEINIFILE | SPIF_SENDCHANGE));
  EXPECT_EQ(ReadWholeFile(dir.Join("emulated/system.ini")), "[Desktop]\nDragFullWindows=0\n");
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &cell, 0));
  EXPECT_EQ(cell, 0u);
  uint32_t scratch = 0;
  // The 3 is both SPIF flags together (1 | 2). Here the cell is not null, unlike in the first set
  // call, and the result must be the same.
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, 1, &scratch, 3));
  EXPECT_EQ(ReadWholeFile(dir.Join("emulated/system.ini")), "[Desktop]\nDragFullWindows=1\n");
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &cell, 0));
  EXPECT_EQ(cell, 1u);
}

TEST(SystemSettingsTest, OtherCallsAreRefused) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ScopedEnv named("KELVARDO_SYSTEM_SETTINGS", dir.Join("system.ini"));
  uint32_t cell = 0;
  // Clears the last error so that the code checked below must come from this call.
  SetLastOsError(0);
  EXPECT_FALSE(SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, nullptr, 0));
  EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
  SetLastOsError(0);
  // The cell is valid here, so only the action number can cause the refusal.
  EXPECT_FALSE(SystemParametersInfoA(0x0070, 0, &cell, 0));
  EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
  // "<missing>" shows that the refused calls did not create the settings file.
  EXPECT_EQ(ReadWholeFile(dir.Join("system.ini")), "<missing>");
}

TEST(SystemSettingsTest, ASettingThatCannotBeWrittenStaysAsItWas) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(WriteWholeFile(dir.Join("plain-file"), ""));
  // A regular file stands where the path needs a directory, so the write fails even for root, whom
  // permissions would not stop.
  SystemSettings settings(dir.Join("plain-file/system.ini"));
  EXPECT_FALSE(settings.SetDragFullWindows(false));
  // Off was requested above, so reading on shows that the failed write changed nothing.
  EXPECT_TRUE(settings.DragFullWindows());
}

TEST(SystemSettingsTest, TheFileIsFoundThroughTheEnvironment) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // An empty name counts as unset, and a relative XDG directory is passed over for .config under
  // the home directory.
  const struct {
    const char* named;
    const char* xdg;
    const char* home;
    std::string path;
  } cases[] = {
      {"/elsewhere/s.ini", "/xdg", "/home/u", "/elsewhere/s.ini"},
      {"", "/xdg", "/home/u", "/xdg/kelvardo/system-settings.ini"},
      {nullptr, "/xdg", "/home/u", "/xdg/kelvardo/system-settings.ini"},
      {nullptr, "relative/xdg", "/home/u", "/home/u/.config/kelvardo/system-settings.ini"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/kelvardo/system-settings.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // All three variables are set in every case, so the result does not depend on the environment
    // the tests run in.
    ScopedEnv named("KELVARDO_SYSTEM_SETTINGS", c.named);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(SystemSettingsPath(), c.path);
  }
}

}  // namespace
}  // namespace kv::platform
