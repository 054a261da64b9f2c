// vmx tables: the names in name order, as the name records of the file give
// them.
#include <gtest/gtest.h>

#include "tools/vmx/vmx_test_util.h"
#include "platform/test_names.h"

namespace kv::vmx {
namespace {

using testing::SplitLines;

class VmxTablesTest : public testing::VmxTest {};

TEST_F(VmxTablesTest, TwoTablesInNameOrder) {
  const auto result = Run({"tables", CopySample("two_tables.vmx")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(SplitLines(result.out), (std::vector<std::string>{"ITEMS", "ORDERS"}));
  EXPECT_EQ(result.err, "");
}

struct NamedSample {
  const char* file;
  const char* table;  // the name in its .tsv file, the only table
};

class VmxTablesSampleTest : public testing::VmxTest,
                            public ::testing::WithParamInterface<NamedSample> {};

TEST_P(VmxTablesSampleTest, OneTableNamedAsItsList) {
  const auto result = Run({"tables", CopySample(GetParam().file)});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(SplitLines(result.out), std::vector<std::string>{GetParam().table});
}

INSTANTIATE_TEST_SUITE_P(Samples, VmxTablesSampleTest,
                         ::testing::Values(NamedSample{"states.vmx", "UNNAMED"},
                                           NamedSample{"memo.vmx", "NOTES"},
                                           NamedSample{"oem.vmx", "CITIES"},
                                           NamedSample{"collation.vmx", "WORDS"}),
    [](const auto& info) { return kv::platform::test_support::TestName(std::string(info.param.file) + " " + info.param.table); });

}  // namespace
}  // namespace kv::vmx
