// vmx check: 0 on every sample, 1 with problem lines on a damaged copy, 2 on
// a file that is no Velmarix file; the file is never changed.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/vmx/vmx_test_util.h"

namespace kv::vmx {
namespace {

using testing::SplitLines;

class VmxCheckSampleTest : public testing::VmxTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(VmxCheckSampleTest, SampleIsConsistentAndUnchanged) {
  const std::string path = CopySample(GetParam());
  const std::string before = testing::ReadText(path);
  const auto result = Run({"check", path});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(testing::ReadText(path), before);
}

INSTANTIATE_TEST_SUITE_P(Samples, VmxCheckSampleTest,
                         ::testing::Values("collation.vmx", "deep.vmx", "memo.vmx", "oem.vmx",
                                           "pending.vmx", "people.vmx", "plain.vmx",
                                           "states.vmx", "two_tables.vmx", "tx_done/states.vmx",
                                           "tx_open/states.vmx"));

class VmxCheckTest : public testing::VmxTest {};

// Flips the bits of one byte at `offset` of the file.
void FlipByte(const std::string& path, uint64_t offset) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  const char c = static_cast<char>(f.get() ^ 0xFF);
  f.seekp(static_cast<std::streamoff>(offset));
  f.put(c);
}

TEST_F(VmxCheckTest, CorruptedPageByteIsAProblem) {
  const std::string path = CopySample("two_tables.vmx");
  const engine::FileHeader h = HeaderOf(path);
  // The second byte of the root page's home offset: the page no longer says
  // where it lies.
  FlipByte(path, engine::PageOffset(h.rootPage) + 1);
  const std::string before = testing::ReadText(path);
  const auto result = Run({"check", path});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_FALSE(SplitLines(result.out).empty());
  EXPECT_EQ(testing::ReadText(path), before);
}

TEST_F(VmxCheckTest, ShortFileCannotBeRead) {
  const std::string path = (dir_ / "short.vmx").string();
  const std::string sample = testing::ReadText(testing::kSampleDir + "states.vmx");
  std::ofstream(path, std::ios::binary) << sample.substr(0, 100);
  const auto result = Run({"check", path});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(result.err.empty());
}

}  // namespace
}  // namespace kv::vmx
