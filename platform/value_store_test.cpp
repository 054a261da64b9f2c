/*
 * Runs a ValueStore against files in a scratch directory and checks both what it returns and the
 * exact text it leaves on disk. Reading the file directly shows the section names and order, which
 * Read alone would hide. Refused calls are checked by their last-error value and by the file's
 * absence.
 */
#include "platform/value_store.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/env_test_support.h"
#include "platform/os_error.h"
#include "platform/test_fixtures.h"

namespace kv::platform {
namespace {

using test_support::ReadWholeFile;
using test_support::ScopedEnv;
using test_support::ScratchDir;

// dir_ must stay declared before store_, whose initialiser uses it. The directories sub/dir do not
// exist at first, so the first Write has to create them.
class ValueStoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  ScratchDir dir_;
  ValueStore store_{dir_.Join("sub/dir/values.ini")};
};

TEST_F(ValueStoreTest, ValuesAreKeptPerRootAndKeyInAReadableFile) {
  ASSERT_TRUE(store_.Write(kClassesRoot, "kelvardo.INI\\Main", "XPos", "120"));
  ASSERT_TRUE(store_.Write(kCurrentUser, "kelvardo.INI\\Main", "XPos", "7"));
  EXPECT_EQ(ReadWholeFile(store_.path()),
            "[HKEY_CLASSES_ROOT\\kelvardo.INI\\Main]\nXPos=120\n"
            "[HKEY_CURRENT_USER\\kelvardo.INI\\Main]\nXPos=7\n");
  // The first three rows reach one value by its exact path, in another case and with extra
  // separators. The rows without a value change one thing each: the root, the depth of the key or
  // the name.
  const struct {
    uint32_t root;
    const char* path;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {kClassesRoot, "kelvardo.INI\\Main", "XPos", "120"},
      {kClassesRoot, "KELVARDO.ini\\main", "xpos", "120"},
      {kClassesRoot, "\\kelvardo.INI\\\\Main\\", "XPos", "120"},
      {kCurrentUser, "kelvardo.INI\\Main", "XPos", "7"},
      {kLocalMachine, "kelvardo.INI\\Main", "XPos", std::nullopt},
      {kClassesRoot, "kelvardo.INI", "XPos", std::nullopt},
      {kClassesRoot, "kelvardo.INI\\Main", "YPos", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_.Read(c.root, c.path, c.name), c.value) << c.path << " " << c.name;
  }
}

TEST_F(ValueStoreTest, DeletingRemovesOnlyThatValue) {
  ASSERT_TRUE(store_.Write(kClassesRoot, "App\\Main", "XPos", "1"));
  ASSERT_TRUE(store_.Write(kClassesRoot, "App\\Main", "YPos", "2"));
  ASSERT_TRUE(store_.Delete(kClassesRoot, "App\\Main", "XPos"));
  // Cleared so that the code checked below must come from this Read.
  SetLastOsError(0);
  EXPECT_FALSE(store_.Read(kClassesRoot, "App\\Main", "XPos"));
  EXPECT_EQ(GetLastOsError(), kOsFileNotFound);
  EXPECT_EQ(store_.Read(kClassesRoot, "App\\Main", "YPos"), "2");
  EXPECT_TRUE(store_.Delete(kClassesRoot, "App\\Main", "Never"));
  // Neither this file nor its directory exists, and deleting from it still succeeds.
  EXPECT_TRUE(ValueStore(dir_.Join("none/values.ini")).Delete(kClassesRoot, "App", "X"));
}

TEST_F(ValueStoreTest, WhatTheStoreCannotHoldIsRefused) {
  // Besides two unknown roots, the rows hold text that would break the file's layout: a line break
  // ends the line, "=" divides name from value and "]" closes a section's heading.
  const struct {
    uint32_t root;
    const char* path;
    const char* name;
    const char* value;
  } cases[] = {
      {0x80000009u, "App", "X", "1"},
      {0, "App", "X", "1"},
      {kClassesRoot, "App", "X", "line\nbreak"},
      {kClassesRoot, "App", "X=Y", "1"},
      {kClassesRoot, "App", "", "1"},
      {kClassesRoot, "Ap]p", "X", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.name);
    SetLastOsError(0);
    EXPECT_FALSE(store_.Write(c.root, c.path, c.name, c.value));
    EXPECT_EQ(GetLastOsError(), kOsInvalidParameter);
  }
  // The checks come before any directory or file is made, so the refused writes leave nothing
  // behind.
  EXPECT_EQ(ReadWholeFile(store_.path()), "<missing>");
}

TEST_F(ValueStoreTest, TheUserStoreLivesInTheConfigurationDirectory) {
  // Must be set before ForUser, which works out the path when called; it also keeps the test out
  // of the real configuration directory.
  ScopedEnv config("XDG_CONFIG_HOME", dir_.path());
  ValueStore user = ValueStore::ForUser();
  EXPECT_EQ(user.path(), dir_.Join("kelvardo/value-store.ini"));
  ASSERT_TRUE(user.Write(kCurrentUser, "Software\\kelvardo", "Theme", "plain"));
  EXPECT_EQ(ReadWholeFile(user.path()), "[HKEY_CURRENT_USER\\Software\\kelvardo]\nTheme=plain\n");
}

}  // namespace
}  // namespace kv::platform
