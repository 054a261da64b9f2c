#include <gtest/gtest.h>

#include "engine/driver/velmarix_driver.h"
#include "engine/store/cache_budget.h"

namespace kv::engine {
namespace {

// A streaming file defers its commits until its dirty pages hold a quarter
// of the process's page cache budget or 5000 operations were deferred.
TEST(StreamDeferTest, CommitsAtAQuarterOfTheBudgetOrAfterFiveThousandOperations) {
  CacheBudget& budget = CacheBudget::Process();
  const size_t saved = budget.limit();
  budget.set_limit(size_t{64} << 20);
  constexpr size_t kQuarter = size_t{16} << 20;
  EXPECT_TRUE(StreamMayDefer(0, 0));
  EXPECT_TRUE(StreamMayDefer(kQuarter - 1, kStreamDeferLimit - 1));
  EXPECT_FALSE(StreamMayDefer(kQuarter, 0));
  EXPECT_FALSE(StreamMayDefer(0, kStreamDeferLimit));
  budget.set_limit(size_t{4} << 20);  // the quarter follows the budget
  EXPECT_FALSE(StreamMayDefer(size_t{1} << 20, 0));
  EXPECT_TRUE(StreamMayDefer((size_t{1} << 20) - 1, 0));
  budget.set_limit(saved);
}

}  // namespace
}  // namespace kv::engine
