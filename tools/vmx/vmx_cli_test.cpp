// The command line of vmx: help for the program and every subcommand, and
// the error line "vmx: error CODE: TEXT" with exit status 2.
#include <gtest/gtest.h>

#include <fstream>

#include "filesvc/errors/error_codes.h"
#include "tools/vmx/vmx_test_util.h"
#include "platform/test_names.h"

namespace kv::vmx {
namespace {

class VmxHelpTest : public testing::VmxTest,
                    public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(VmxHelpTest, HelpGoesToStandardOutput) {
  const auto result = Run(GetParam());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Usage: vmx"), std::string::npos) << result.out;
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
    [](const auto& info) { std::string words; for (const std::string& w : info.param) words += w + " "; return kv::platform::test_support::TestName(words); });

TEST_F(VmxHelpTest, ProgramHelpNamesEverySubcommand) {
  const auto result = Run({"--help"});
  for (const char* name : {"tables", "info", "check", "create", "import", "dump", "build"}) {
    EXPECT_NE(result.out.find(name), std::string::npos) << name;
  }
}

struct ErrorCase {
  const char* command;
  const char* file;   // created in the test directory unless missing
  size_t bytes;       // how many zero bytes it holds
  bool missing;
  int32_t code;
};

class VmxErrorTest : public testing::VmxTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(VmxErrorTest, ErrorLineAndStatus) {
  const ErrorCase& c = GetParam();
  const std::string path = (dir_ / c.file).string();
  if (!c.missing) std::ofstream(path, std::ios::binary) << std::string(c.bytes, 'x');
  const auto result = Run({c.command, path});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vmx: error " + std::to_string(c.code) + ": " +
                            filesvc::MessageForCode(c.code) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, VmxErrorTest,
    ::testing::Values(ErrorCase{"tables", "short.vmx", 100, false, filesvc::kInvalidDataFile},
                      ErrorCase{"info", "short.vmx", 100, false, filesvc::kInvalidDataFile},
                      ErrorCase{"check", "short.vmx", 100, false, filesvc::kInvalidDataFile},
                      ErrorCase{"info", "text.vmx", 2048, false, filesvc::kInvalidDataFile},
                      ErrorCase{"tables", "missing.vmx", 0, true, filesvc::kFileNotFound},
                      ErrorCase{"check", "missing.vmx", 0, true, filesvc::kFileNotFound},
                      ErrorCase{"dump", "missing.vmx", 0, true, filesvc::kFileNotFound},
                      ErrorCase{"dump", "short.vmx", 100, false, filesvc::kInvalidDataFile},
                      ErrorCase{"build", "missing.vmx", 0, true, filesvc::kFileNotFound}),
    [](const auto& info) { return kv::platform::test_support::TestName(std::string(info.param.command) + " " + info.param.file) + "_" + std::to_string(info.index); });

TEST_F(VmxHelpTest, UsageErrorIsStatusTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"info"},
        std::vector<std::string>{"frobnicate", "x.vmx"}}) {
    const auto result = Run(args);
    EXPECT_EQ(result.status, 2) << args.size();
    EXPECT_FALSE(result.err.empty());
  }
}

}  // namespace
}  // namespace kv::vmx
