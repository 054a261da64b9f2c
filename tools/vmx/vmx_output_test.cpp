// The texts vmx shows for error codes: the runtime's table where it has a
// text, the platform's plain sentence for operating-system error numbers it
// lacks.
#include <gtest/gtest.h>

#include <string>

#include "tools/vmx/vmx_output.h"

namespace kv::vmx {
namespace {

struct CodeCase {
  const char* name;
  int32_t code;
  const char* text;
};

class CodeTextTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeTextTest, TableTextElsePlainSentence) {
  EXPECT_EQ(CodeText(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CodeTextTest,
    ::testing::Values(
        // The table's own texts stay as they are, also where the number is an
        // operating-system error with another meaning (30, 32).
        CodeCase{"FileNotFound", 2, "File Not Found"},
        CodeCase{"AccessDenied", 5, "Access Denied"},
        CodeCase{"EntryNotFound", 30, "Entry Not Found"},
        CodeCase{"AlreadyLocked", 32, "File Is Already Locked"},
        CodeCase{"HandleDiskFull", 339, "Handle Disk Full"},
        CodeCase{"WriteProtect", 319, "Write Protect"},
        // Operating-system errors the table has no text for.
        CodeCase{"DiskFull", 39, "The disk is full"},
        CodeCase{"ReadOnlyFileSystem", 19, "The file system is read-only"},
        CodeCase{"GeneralFailure", 31, "Input/output error"},
        CodeCase{"DiskFull112", 112, "The disk is full"},
        CodeCase{"FolderNotEmpty", 145, "The folder is not empty"},
        // Codes that are no operating-system error keep the runtime's form.
        CodeCase{"CallbackRefused", 100, "Unknown Error Posted : 100"},
        CodeCase{"Unnumbered", 98, "Unknown Error Posted : 98"},
        CodeCase{"ProgramFault", 412, "Unknown Error Posted : 412"}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::vmx
