// What vmx import shows its user, through the real program: the progress bar
// on a terminal, the note that it reads standard input, a duplicate named by
// key and value; and file arguments it cannot read refused with exit 2.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/vmx/vmx_test_util.h"

namespace kv::vmx {
namespace {

constexpr char kSchema[] = R"({
  "fields": [{"name": "ID", "type": "LONG"}, {"name": "NAME", "type": "STRING", "size": 10},
             {"name": "CODE", "type": "SHORT"}],
  "keys": [{"name": "IDKEY", "components": ["+ID"]},
           {"name": "PAIRKEY", "components": ["+NAME", "-CODE"], "attributes": ["NOCASE"]}]
})";

class VmxImportTest : public testing::VmxTest {
 protected:
  void SetUp() override {
    testing::VmxTest::SetUp();
    schema_ = Write("s.json", kSchema);
    table_ = (dir_ / "t").string();
    ASSERT_EQ(Run({"create", table_, "--schema", schema_}).status, 0);
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // What a terminal shows while `command` runs in it (`script` gives vmx a
  // terminal), with `input` typed at it.
  std::string OnTerminal(const std::string& command, const std::string& input = "") {
    const std::string transcript = (dir_ / "terminal.txt").string();
    const std::string typed = input.empty() ? "</dev/null" : "<'" + Write("typed.txt", input) + "'";
    const std::string line = "/usr/bin/script -qec \"" + command + "\" /dev/null " + typed + " >'" +
                             transcript + "' 2>&1";
    EXPECT_NE(std::system(line.c_str()), -1);
    return testing::ReadText(transcript);
  }

  std::string Vmx() const { return "'" + std::string(VMX_PATH) + "'"; }

  std::string schema_;
  std::string table_;
};

// The bar counts the rows of the CSV, makes room for a refused row's line
// and ends at 100% on a line of its own, above the summary.
TEST_F(VmxImportTest, OnATerminalAProgressBarCountsTheRows) {
  if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script";
  ASSERT_EQ(Run({"import", table_, "--schema", schema_, "--csv", Write("a.csv", "ID\n9\n")}).status, 0);
  // Rows 1 and 3 are refused: the first while the bar still shows 0 rows.
  const std::string csv = Write("in.csv", "ID,NAME\n9,z\n1,a\n1,b\n2,c\n");
  const std::string shown =
      OnTerminal(Vmx() + " import '" + table_ + "' --schema '" + schema_ + "' --csv '" + csv + "'");
  const std::string clear = "\r\033[K";
  EXPECT_EQ(shown.find(clear + "[........................................]   0% 0 of 4 rows" + clear +
                       "row 1: duplicate in key IDKEY: 9 (error 40: Creates Duplicate Key)\r\n"),
            0u)
      << shown;
  EXPECT_NE(shown.find(clear + "row 3: duplicate in key IDKEY: 1 (error 40: Creates Duplicate Key)\r\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("[" + std::string(40, '#') + "] 100% 4 of 4 rows, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" in all\r\nadded 2 of 4 records\r\n"), std::string::npos) << shown;
}

TEST_F(VmxImportTest, ATerminalOnStandardInputIsToldThatVmxReadsIt) {
  if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script";
  // The rows typed at the terminal, ended with Ctrl-D.
  const std::string shown = OnTerminal(Vmx() + " import '" + table_ + "' --schema '" + schema_ + "'",
                                       "ID,NAME\n5,e\n\x04");
  // (The terminal echoes the typed rows, perhaps before the note.)
  EXPECT_NE(shown.find("vmx: reading the CSV from standard input (end it with Ctrl-D; --csv FILE "
                       "reads a file)\r\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("added 1 of 1 records"), std::string::npos) << shown;
  // Standard input from a file needs no note, and no bar is drawn in a file.
  const auto piped = Run({"import", table_, "--schema", schema_}, Write("in.csv", "ID,NAME\n6,f\n"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, "added 1 of 1 records\n");
}

// A key of several components shows each value as a CSV field, in component
// order; a row refused for another reason keeps the plain error line.
TEST_F(VmxImportTest, ADuplicateNamesTheKeyAndTheValueItRepeats) {
  const auto first = Run({"import", table_, "--schema", schema_, "--csv",
                          Write("a.csv", "ID,NAME,CODE\n7,\"a, b\",3\n")});
  ASSERT_EQ(first.status, 0) << first.err;
  const auto again = Run({"import", table_, "--schema", schema_, "--csv",
                          Write("b.csv", "ID,NAME,CODE\n8,x,1\n7,y,2\n9,\"A, B\",3\n10,\"A, B\",4\n")});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "row 2: duplicate in key IDKEY: 7 (error 40: Creates Duplicate Key)\n"
            "row 3: duplicate in key PAIRKEY: \"A, B\",3 (error 40: Creates Duplicate Key)\n");
  EXPECT_EQ(again.out, "added 2 of 4 records\n");
}

struct BadInput {
  const char* name;
  const char* command;   // create or import
  const char* argument;  // --schema or --csv
  const char* what;      // folder, missing, unreadable, stdin-folder
};

class VmxBadInputTest : public VmxImportTest, public ::testing::WithParamInterface<BadInput> {};

// A file argument that cannot be read is a clear error with exit 2 (never a
// crash) and changes nothing.
TEST_P(VmxBadInputTest, RefusedWithTheReasonAndStatusTwo) {
  const BadInput& c = GetParam();
  const std::string what = c.what;
  if (what == "unreadable" && !CanDropPrivileges()) GTEST_SKIP() << "cannot drop privileges";
  std::string path = (dir_ / "input").string();
  std::string reason;
  if (what == "folder" || what == "stdin-folder") {
    std::filesystem::create_directory(path);
    reason = "is a folder, not a file";
  } else if (what == "missing") {
    reason = "no such file";
  } else {
    Write("input", "ID\n1\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    reason = "cannot be read: Permission denied";
  }
  const std::string before = testing::ReadText(table_ + ".VMX");
  std::vector<std::string> args = {c.command, table_ + "2"};
  if (std::string(c.argument) == "--schema") {
    args.insert(args.end(), {"--schema", path});
  } else {
    args = {c.command, table_, "--schema", schema_};
    if (what != "stdin-folder") args.insert(args.end(), {"--csv", path});
  }
  const auto result = what == "unreadable" ? RunUnprivileged(args)
                                           : Run(args, what == "stdin-folder" ? path : "");
  EXPECT_EQ(result.status, 2);
  const std::string named = what == "stdin-folder" ? "standard input" : path;
  EXPECT_EQ(result.err, "vmx: " + named + ": " + reason + "\n");
  EXPECT_EQ(testing::ReadText(table_ + ".VMX"), before);
  EXPECT_FALSE(std::filesystem::exists(table_ + "2.VMX"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, VmxBadInputTest,
    ::testing::Values(BadInput{"CreateSchemaFolder", "create", "--schema", "folder"},
                      BadInput{"CreateSchemaMissing", "create", "--schema", "missing"},
                      BadInput{"CreateSchemaUnreadable", "create", "--schema", "unreadable"},
                      BadInput{"ImportSchemaFolder", "import", "--schema", "folder"},
                      BadInput{"ImportCsvFolder", "import", "--csv", "folder"},
                      BadInput{"ImportCsvMissing", "import", "--csv", "missing"},
                      BadInput{"ImportCsvUnreadable", "import", "--csv", "unreadable"},
                      BadInput{"ImportStandardInputFolder", "import", "--csv", "stdin-folder"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::vmx
