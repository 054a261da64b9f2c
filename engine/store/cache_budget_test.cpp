/*
 * Checks which size texts ParseCacheSize accepts and how a budget's limit and charges work
 * together. One table feeds the parameterized parsing test. The budget test builds its own
 * CacheBudget, so the process-wide one keeps its limit and charges.
 */
#include "engine/store/cache_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kv::engine {
namespace {

struct SizeCase {
  const char* name;
  const char* text;
  // nullopt means the text must be refused.
  std::optional<size_t> bytes;
};

class CacheSizeTextTest : public testing::TestWithParam<SizeCase> {};

TEST_P(CacheSizeTextTest, ParsesBytesAndBinarySuffixes) {
  EXPECT_EQ(ParseCacheSize(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CacheSizeTextTest,
    testing::Values(SizeCase{"Bytes", "1048576", size_t{1} << 20},
                    SizeCase{"Kibibytes", "512K", size_t{512} << 10},
                    SizeCase{"LowerCaseMebibytes", "64m", size_t{64} << 20},
                    SizeCase{"Gibibytes", "2G", size_t{2} << 30},
                    SizeCase{"Zero", "0", std::nullopt},
                    SizeCase{"Empty", "", std::nullopt},
                    SizeCase{"UnknownSuffix", "64X", std::nullopt},
                    SizeCase{"TwoSuffixes", "64MB", std::nullopt},
                    SizeCase{"Negative", "-5", std::nullopt},
                    SizeCase{"LeadingBlank", " 64M", std::nullopt},
                    SizeCase{"AboveOneTebibyte", "1025G", std::nullopt},
                    SizeCase{"Overflow", "99999999999999999999", std::nullopt}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// over() is strict: 262144 bytes charged against the minimum limit of 262144 is not over, one more
// byte is. Doubling the limit ends that, and the final charge of -262145 brings used() back to
// exactly 0, since a negative delta wraps in size_t and the addition wraps back.
TEST(CacheBudgetTest, ALimitBelowTheMinimumIsRaisedAndChargesAreCounted) {
  CacheBudget budget(1);
  EXPECT_EQ(budget.limit(), CacheBudget::kMinimumBytes);
  budget.Charge(static_cast<int64_t>(CacheBudget::kMinimumBytes));
  EXPECT_FALSE(budget.over());
  budget.Charge(1);
  EXPECT_TRUE(budget.over());
  budget.set_limit(CacheBudget::kMinimumBytes * 2);
  EXPECT_FALSE(budget.over());
  budget.Charge(-static_cast<int64_t>(CacheBudget::kMinimumBytes) - 1);
  EXPECT_EQ(budget.used(), 0u);
}

}  // namespace
}  // namespace kv::engine
