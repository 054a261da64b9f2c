/*
 * Checks how a name is split into file and table, joined again, and completed to a path. The
 * splitting tests mostly pass a made-up directory test, so their results don't depend on the
 * machine's disk; one test creates a real directory to exercise the default file system check.
 * Expected values are whole TableName objects, so file, table and the separated flag are compared
 * together.
 */
#include "engine/driver/table_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace kv::engine {
namespace {

// A file system that holds exactly the directories listed.
DirectoryTest Directories(std::set<std::string> dirs) {
  // The set is moved into the lambda, so the returned test owns its directories and outlives this
  // call.
  return [dirs = std::move(dirs)](const std::string& path) { return dirs.count(path) > 0; };
}

TEST(TableNameTest, SplitsAtTheSeparatorAndUpperCasesTheTable) {
  struct Case {
    std::string name;
    TableName expected;
  };
  // No directories exist here, so the first separator found always splits. A trailing separator
  // gives an empty table name with separated true, while a lone backslash or a lone "!" is
  // ordinary text.
  const std::vector<Case> cases = {
      {"data.vmx\\!orders", {"data.vmx", "ORDERS", true}},
      {"data\\!Orders", {"data", "ORDERS", true}},
      {"people", {"people", "UNNAMED", false}},
      {"/srv/a.vmx\\!x\\!y", {"/srv/a.vmx", "X\\!Y", true}},  // the first separator splits
      {"a.vmx\\!", {"a.vmx", "", true}},
      {"a.vmx\\", {"a.vmx\\", "UNNAMED", false}},
      {"a.vmx!t", {"a.vmx!t", "UNNAMED", false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitTableName(c.name, Directories({})), c.expected) << c.name;
  }
}

TEST(TableNameTest, SeparatorsInsideDirectoryNamesAreSkipped) {
  // In the first name the text up to the slash after the first separator is "/srv/a\!b", a listed
  // directory, so the search moves on to the separator before "items".
  const DirectoryTest dirs = Directories({"/srv/a\\!b", "/srv/old"});
  // The directory's own name holds the separator.
  EXPECT_EQ(SplitTableName("/srv/a\\!b/data.vmx\\!items", dirs),
            (TableName{"/srv/a\\!b/data.vmx", "ITEMS", true}));
  // The text before the separator is a directory: not a file to open.
  EXPECT_EQ(SplitTableName("/srv/old\\!x", dirs), (TableName{"/srv/old\\!x", "UNNAMED", false}));
  // The only separator is skipped, so the whole name is the file and separated stays false.
  EXPECT_EQ(SplitTableName("/srv/a\\!b/data.vmx", dirs),
            (TableName{"/srv/a\\!b/data.vmx", "UNNAMED", false}));
}

TEST(TableNameTest, RealDirectoriesAreRecognised) {
  // The process id keeps test processes running at the same time out of each other's directories.
  const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                     ("kv_table_name_" + std::to_string(getpid()));
  const std::filesystem::path dir = base / "x\\!y";
  std::filesystem::create_directories(dir);
  const std::string name = dir.string() + "/f.vmx\\!t";
  EXPECT_EQ(SplitTableName(name), (TableName{dir.string() + "/f.vmx", "T", true}));
  EXPECT_TRUE(IsExistingDirectory(dir.string()));
  // f.vmx was never created; splitting a name needs only the directories on disk, not the file.
  EXPECT_FALSE(IsExistingDirectory((dir / "f.vmx").string()));
  std::filesystem::remove_all(base);
}

TEST(TableNameTest, JoinLeavesTheUnnamedTableOut) {
  EXPECT_EQ(JoinTableName("/d/a.VMX", "ORDERS"), "/d/a.VMX\\!ORDERS");
  EXPECT_EQ(JoinTableName("/d/a.VMX", "UNNAMED"), "/d/a.VMX");
  EXPECT_TRUE(ContainsTableSeparator("a\\!b"));
  EXPECT_FALSE(ContainsTableSeparator("a!b\\"));
}

}  // namespace
}  // namespace kv::engine

namespace kv::engine {
namespace {

TEST(TableNameTest, CompletionKeepsSeparatorsOfDirectoryNamesInThePath) {
  const struct {
    const char* file;
    const char* path;
  } cases[] = {
      {"/data/a\\!b/inner", "/data/a\\!b/inner.VMX"},
      {"/data/a\\!b/c\\!d/inner.dat", "/data/a\\!b/c\\!d/inner.dat"},
      {"/data/plain", "/data/plain.VMX"},
  };
  // The extension is added only where the name has none: "inner" becomes "inner.VMX", "inner.dat"
  // stays as it is.
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(CompleteTableFile(c.file, "VMX", &path), 0) << c.file;
    EXPECT_EQ(path, c.path);
  }
  // An empty name fails in completion, which returns before the output is assigned, so the
  // caller's string must keep its old value.
  std::string path = "unchanged";
  EXPECT_EQ(CompleteTableFile("", "VMX", &path), 45);
  EXPECT_EQ(path, "unchanged");
}

}  // namespace
}  // namespace kv::engine
