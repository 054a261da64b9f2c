// The command line of vmx: help for the program and every subcommand, and
// the error line "vmx: error CODE: TEXT" with exit status 2.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "filesvc/errors/error_codes.h"
#include "tools/vmx/vmx_test_util.h"
#include "platform/test_names.h"

namespace kv::vmx {
namespace {

// This fixture serves both the parameterized help test and the plain tests below. GetParam has a
// value only in the TEST_P, so the TEST_F cases must not call it.
class VmxHelpTest : public testing::VmxTest,
                    public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(VmxHelpTest, HelpGoesToStandardOutput) {
  const auto result = Run(GetParam());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Usage: vmx"), std::string::npos) << result.out;
  // Help that was asked for is no error: nothing may reach standard error.
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, VmxHelpTest,
                         ::testing::Values(std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"tables", "--help"},
                                           std::vector<std::string>{"info", "--help"},
                                           std::vector<std::string>{"check", "--help"},
                                           std::vector<std::string>{"create", "--help"},
                                           std::vector<std::string>{"import", "--help"},
                                           std::vector<std::string>{"dump", "--help"},
                                           std::vector<std::string>{"build", "--help"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           // Test names may not hold dashes, so only letters and digits are kept
                           // and the arguments are joined by underscores: "tables", "--help"
                           // becomes tables_help, and "--help" alone becomes help.
                           std::string name;
                           for (const std::string& a : info.param) {
                             for (char c : a) {
                               if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             name += "_";
                           }
                           // Drops the underscore after the last argument. Each parameter has at
                           // least one argument, so the name is not empty here.
                           name.pop_back();
                           return name;
                         });

// Every command that takes FILE completes a name without an extension as
// the driver does: shop opens shop.VMX.
TEST_F(VmxHelpTest, ANameWithoutExtensionGetsVmx) {
  // The copy gets the extension in capitals, as vmx adds it; where file names are case-sensitive,
  // shop.vmx would not be found.
  std::filesystem::copy_file(testing::kSampleDir + "two_tables.vmx", dir_ / "shop.VMX");
  const std::string shop = (dir_ / "shop").string();
  EXPECT_EQ(Run({"tables", shop}).out, "ITEMS\nORDERS\n");
  EXPECT_EQ(Run({"check", shop}).status, 0);
  EXPECT_NE(Run({"info", shop}).out.find("table ORDERS"), std::string::npos);
  // The table is stored as ITEMS, so this also shows that table names are matched without regard
  // to case.
  EXPECT_EQ(Run({"dump", shop + "\\!items"}).status, 0);
  // The commands that look at the whole file take no table name.
  const auto table = Run({"tables", shop + "\\!items"});
  EXPECT_EQ(table.status, 2);
  EXPECT_EQ(table.err, "vmx: error 45: Invalid Filename (tables, info and check take the file "
                       "alone, without \\!TABLE)\n");
}

TEST_F(VmxHelpTest, ProgramHelpNamesEverySubcommand) {
  const auto result = Run({"--help"});
  // A new subcommand belongs in this list, in the help parameters above and, if it takes a file,
  // in AllErrorCases.
  for (const char* name : {"tables", "info", "check", "create", "import", "dump", "build"}) {
    EXPECT_NE(result.out.find(name), std::string::npos) << name;
  }
}

// What a file argument names, for the commands to meet.
enum class Condition { kMissingFile, kMissingFolder, kUnreadable, kShortFile, kTextFile };

// One command that meets one condition, with the code it must report. The message text is not kept
// here: the test gets it from the code.
struct ErrorCase {
  const char* command;
  Condition condition;
  int32_t code;
};

// Gives the part of a test name that tells the condition, so each result must be distinct and made
// of letters and digits. A new condition needs a case here and one in Prepare.
std::string ConditionName(Condition c) {
  switch (c) {
    case Condition::kMissingFile: return "MissingFile";
    case Condition::kMissingFolder: return "MissingFolder";
    case Condition::kUnreadable: return "Unreadable";
    case Condition::kShortFile: return "ShortFile";
    case Condition::kTextFile: return "TextFile";
  }
  return "";
}

class VmxErrorTest : public testing::VmxTest, public ::testing::WithParamInterface<ErrorCase> {
 protected:
  // The FILE argument for the condition (without an extension: vmx adds
  // .VMX) and the path vmx is to name in its note.
  std::pair<std::string, std::string> Prepare(Condition c) {
    // The argument has no extension while the files made below have .VMX, so each case also checks
    // that the completed path is the one reported.
    const std::string base = (dir_ / "f").string();
    switch (c) {
      case Condition::kMissingFile: return {base, "no file " + base + ".VMX"};
      case Condition::kMissingFolder: {
        // The folder "none" is not created, so the path fails at its folder and not at the file
        // name.
        const std::string in = (dir_ / "none" / "f").string();
        return {in, "no folder for " + in + ".VMX"};
      }
      case Condition::kUnreadable:
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // before the next line takes the permissions away. The content does not matter, as the
        // open itself must fail.
        std::ofstream(base + ".VMX", std::ios::binary) << std::string(4096, '\0');
        std::filesystem::permissions(base + ".VMX", std::filesystem::perms::none);
        return {base, base + ".VMX"};
      case Condition::kShortFile:
        // Too short to be a data file. The text file below is longer, 2048 bytes, but has no valid
        // content; both must give the same code.
        std::ofstream(base + ".VMX", std::ios::binary) << std::string(100, 'x');
        return {base, base + ".VMX"};
      case Condition::kTextFile:
        std::ofstream(base + ".VMX", std::ios::binary) << std::string(2048, 'x');
        return {base, base + ".VMX"};
    }
    return {};
  }
};

// Every command reports the same condition of its file with the same code,
// and names the path it tried (the name completed with .VMX).
TEST_P(VmxErrorTest, SameConditionSameCodeWithThePath) {
  // The schema and the CSV file are valid and written for every case, so that the state of the
  // FILE argument is the only reason left for an error.
  const ErrorCase& c = GetParam();
  if (c.condition == Condition::kUnreadable && !CanDropPrivileges()) {
    GTEST_SKIP() << "running as root without setpriv: a file without read permission is readable";
  }
  const auto [file, note] = Prepare(c.condition);
  const std::string schema = (dir_ / "s.json").string();
  std::ofstream(schema) << R"({"fields": [{"name": "A", "type": "LONG"}]})";
  const std::string csv = (dir_ / "in.csv").string();
  std::ofstream(csv) << "A\n1\n";
  std::vector<std::string> args = {c.command, file};
  // create and import need more options; without them they could stop at a usage error before they
  // look at the file.
  if (std::string(c.command) == "create") args.insert(args.end(), {"--schema", schema});
  if (std::string(c.command) == "import") args.insert(args.end(), {"--schema", schema, "--csv", csv});
  // Root may read a file whatever its permissions, so only this condition is run without
  // privileges.
  const auto result = c.condition == Condition::kUnreadable ? RunUnprivileged(args) : Run(args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // The whole of standard error is compared, so a second line or a different path fails the test.
  // For a missing file the note in brackets reads "no file", then the path ending in f.VMX.
  EXPECT_EQ(result.err, "vmx: error " + std::to_string(c.code) + ": " +
                            filesvc::MessageForCode(c.code) + " (" + note + ")\n");
}

// Six commands with five conditions each give 30 cases, and create adds 3, so 33 in all.
std::vector<ErrorCase> AllErrorCases() {
  std::vector<ErrorCase> cases;
  for (const char* command : {"tables", "info", "check", "dump", "build", "import"}) {
    cases.push_back({command, Condition::kMissingFile, filesvc::kFileNotFound});
    cases.push_back({command, Condition::kMissingFolder, filesvc::kPathNotFound});
    cases.push_back({command, Condition::kUnreadable, filesvc::kAccessDenied});
    cases.push_back({command, Condition::kShortFile, filesvc::kInvalidDataFile});
    cases.push_back({command, Condition::kTextFile, filesvc::kInvalidDataFile});
  }
  // create makes a missing file, but not a missing folder.
  cases.push_back({"create", Condition::kMissingFolder, filesvc::kPathNotFound});
  cases.push_back({"create", Condition::kUnreadable, filesvc::kAccessDenied});
  cases.push_back({"create", Condition::kShortFile, filesvc::kInvalidDataFile});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, VmxErrorTest, ::testing::ValuesIn(AllErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           // Gives names such as tables_MissingFile. They must be unique, which
                           // holds as long as no pair of command and condition is listed twice.
                           return std::string(info.param.command) + "_" +
                                  ConditionName(info.param.condition);
                         });

TEST_F(VmxHelpTest, VersionGoesToStandardOutput) {
  const auto result = Run({"--version"});
  EXPECT_EQ(result.status, 0);
  // The full text is compared, so a new program version or a newer definition version has to be
  // entered here as well.
  EXPECT_EQ(result.out, "vmx 1.1 (reads table definitions up to version 2)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_NE(Run({"--help"}).out.find("--version"), std::string::npos);
}

TEST_F(VmxHelpTest, UsageErrorIsStatusTwo) {
  // Three ways to misuse the command line: no command, a command without its FILE, and an unknown
  // command.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"info"},
        std::vector<std::string>{"frobnicate", "x.vmx"}}) {
    const auto result = Run(args);
    EXPECT_EQ(result.status, 2) << args.size();
    // Only some text on standard error is required, so the wording of the usage messages can
    // change freely.
    EXPECT_FALSE(result.err.empty());
  }
}

}  // namespace
}  // namespace kv::vmx
