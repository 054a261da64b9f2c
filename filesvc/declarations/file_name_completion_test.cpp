#include "filesvc/declarations/file_name_completion.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "filesvc/errors/error_codes.h"
#include "platform/test_names.h"

namespace kv::filesvc {
namespace {

std::string Cwd() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof(buffer)) != nullptr ? buffer : "";
}

struct CompletionCase {
  const char* why;
  std::string dataPath;
  std::string name;
  std::string extension;
  std::string expected;  // "{cwd}" stands for the current directory
};

class FileNameCompletionTest : public ::testing::TestWithParam<CompletionCase> {
 protected:
  void TearDown() override { SetDataPath(""); }
};

TEST_P(FileNameCompletionTest, Completes) {
  const CompletionCase& c = GetParam();
  SetDataPath(c.dataPath);
  std::string expected = c.expected;
  if (expected.rfind("{cwd}", 0) == 0) expected = Cwd() + expected.substr(5);
  std::string completed = "unchanged";
  ASSERT_EQ(CompleteFileName(c.name, c.extension, &completed), 0) << c.why;
  EXPECT_EQ(completed, expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileNameCompletionTest,
    ::testing::Values(
        CompletionCase{"a bare name is made absolute and gets the extension", "", "STATES",
                       "VMX", "{cwd}/STATES.VMX"},
        CompletionCase{"an absolute name keeps its path", "", "/data/People", "VMX",
                       "/data/People.VMX"},
        CompletionCase{"an extension given stays", "", "/data/QVLError.Log", "VMX",
                       "/data/QVLError.Log"},
        CompletionCase{"a trailing dot keeps an empty extension", "", "/data/NOEXT.", "VMX",
                       "/data/NOEXT."},
        CompletionCase{"without a default extension none is added", "", "/data/log", "",
                       "/data/log"},
        CompletionCase{"an extension given with its dot", "", "/d/x", ".VMX", "/d/x.VMX"},
        CompletionCase{"a dot in a directory is no extension", "", "/d.v/file", "VMX",
                       "/d.v/file.VMX"},
        CompletionCase{"a leading dot starts no extension", "", "/d/.hidden", "VMX",
                       "/d/.hidden.VMX"},
        CompletionCase{"the data path goes in front of a relative name", "/srv/data",
                       "sub/STATES", "VMX", "/srv/data/sub/STATES.VMX"},
        CompletionCase{"a data path with a trailing slash", "/srv/data/", "STATES", "VMX",
                       "/srv/data/STATES.VMX"},
        CompletionCase{"a relative data path is made absolute too", "rel", "STATES", "VMX",
                       "{cwd}/rel/STATES.VMX"},
        CompletionCase{"the data path is not put before an absolute name", "/srv/data",
                       "/other/STATES", "VMX", "/other/STATES.VMX"},
        CompletionCase{"the table part stays attached", "", "/d/FILE\\!STATES", "VMX",
                       "/d/FILE.VMX\\!STATES"},
        CompletionCase{"a colon is an ordinary character; case is kept", "", "/d/C:Mixed",
                       "vmx", "/d/C:Mixed.vmx"},
        CompletionCase{"trailing blanks are not part of the name", "", "/d/STATES   ", "VMX",
                       "/d/STATES.VMX"}),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param.why); });

TEST(FileNameLengthTest, LongNamesGive45) {
  std::string completed = "unchanged";
  EXPECT_EQ(CompleteFileName("/" + std::string(258, 'a'), "", &completed), 0);
  EXPECT_EQ(CompleteFileName("/" + std::string(259, 'a'), "", &completed), kInvalidFilename);
  EXPECT_EQ(CompleteFileName("/" + std::string(255, 'a'), "VMX", &completed), 0);
  EXPECT_EQ(completed.size(), 260u);
  completed = "unchanged";
  EXPECT_EQ(CompleteFileName("/" + std::string(256, 'a'), "VMX", &completed), kInvalidFilename);
  EXPECT_EQ(completed, "unchanged");
  EXPECT_EQ(CompleteFileName("   ", "VMX", &completed), kInvalidFilename);
  EXPECT_EQ(CompleteFileName("\\!TABLE", "VMX", &completed), kInvalidFilename);
}

}  // namespace
}  // namespace kv::filesvc
