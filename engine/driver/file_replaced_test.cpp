// A data file replaced by a rename, or removed, while a writer has it open:
// the writer's next operation finds that the file's name no longer names
// the file it holds and fails with 90 and a message that says why, instead
// of writing into a file nobody can open again; the file now under the
// name is left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/store/engine_fault.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct ReplaceCase {
  const char* name;
  bool removed;  // removed rather than replaced by another file
};

class FileReplacedTest : public test_support::VelmarixTest,
                         public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(FileReplacedTest, NextOperationFailsAndWritesNothing) {
  CreateAndOpen(states());
  SetState("AK");
  Add(states());
  ASSERT_EQ(ErrorCode(), 0);
  const std::string path = Path("STATES.VMX");
  const std::string other = Path("OTHER.VMX");
  std::filesystem::copy_file(path, other);
  if (GetParam().removed) {
    ASSERT_EQ(std::remove(path.c_str()), 0);
  } else {
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  }
  const std::string under_the_name = GetParam().removed ? "" : Bytes(path);

  SetState("CA");
  Add(states());
  EXPECT_EQ(ErrorCode(), kFileSystemError);
  EXPECT_EQ(FileErrorCode(), std::to_string(kFaultFileReplaced));
  EXPECT_EQ(FileErrorText(), "The file was replaced or removed while it was open");
  Close(states());
  if (!GetParam().removed) {
    EXPECT_EQ(Bytes(path), under_the_name) << "the file now under the name was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, FileReplacedTest,
                         ::testing::Values(ReplaceCase{"ReplacedByRename", false},
                                           ReplaceCase{"Removed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::engine
