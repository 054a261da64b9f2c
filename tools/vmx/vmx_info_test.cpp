// vmx info: the header figures as the header decoder reads them, the pages
// per size class from the regions, and record counts as the sample lists
// give them.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/store/record_catalogue.h"
#include "tools/vmx/vmx_test_util.h"
#include "platform/test_names.h"

namespace kv::vmx {
namespace {

using testing::SplitLines;

// Shares one helper among the tests here. The expected figures come from HeaderOf or the sample
// lists and are compared with what the real program prints.
class VmxInfoTest : public testing::VmxTest {
 protected:
  // Matches a whole line, not a part of one, so extra words at the end of the line make it fail.
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(VmxInfoTest, HeaderFiguresOfStates) {
  const std::string path = CopySample("states.vmx");
  const engine::FileHeader h = HeaderOf(path);
  // The expected lines below contain "pending area: none", which holds only while both ends of the
  // range are equal.
  ASSERT_EQ(h.pendingStart, h.pendingEnd) << "states.vmx has no pending area";
  const auto result = Run({"info", path});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = SplitLines(result.out);
  // Stops the test on short output, because lines.begin() + 5 below would otherwise run past the
  // end.
  ASSERT_GE(lines.size(), 5u) << result.out;
  // The order matters: these are compared as the first five lines of the output.
  const std::vector<std::string> expected = {
      "changeCount: " + std::to_string(h.changeCount),
      "lastId: " + std::to_string(engine::IdValue(h.lastId)),
      "rootPage: " + std::to_string(h.rootPage),
      "pending area: none",
      "end of data: " + std::to_string(engine::EndOfData(h))};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);
}

TEST_F(VmxInfoTest, PagesPerSizeClassFollowTheRegions) {
  const std::string path = CopySample("two_tables.vmx");
  const engine::FileHeader h = HeaderOf(path);
  std::vector<std::string> expected;
  for (int c = 1; c <= engine::kSizeClasses; ++c) {
    // An empty region prints no line at all, so it must add none here either.
    if (h.regionEnd[c] <= h.regionStart[c]) continue;
    // A page of class c takes c units, so a class 3 region from 10 to 22 holds 12 / 3 = 4 pages of
    // 768 bytes. The 256 is written out, so a change of engine::kPageUnit shows up here.
    expected.push_back("size class " + std::to_string(c) + " (" + std::to_string(c * 256) +
                       " bytes): " + std::to_string((h.regionEnd[c] - h.regionStart[c]) / c) +
                       " pages");
  }
  // Without a single class in use, two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(expected.empty());
  const auto result = Run({"info", path});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> classes;
  for (const std::string& line : SplitLines(result.out)) {
    if (line.rfind("size class ", 0) == 0) classes.push_back(line);
  }
  EXPECT_EQ(classes, expected);
}

TEST_F(VmxInfoTest, PendingAreaIsNamedAndTheFileLeftAsItWas) {
  const std::string path = CopySample("pending.vmx");
  // Taken before the run, so the comparison at the end shows that reading through a pending area
  // writes nothing back.
  const std::string before = testing::ReadText(path);
  const engine::FileHeader h = HeaderOf(path);
  ASSERT_NE(h.pendingStart, h.pendingEnd) << "pending.vmx has a pending area";
  const auto result = Run({"info", path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(Has(SplitLines(result.out),
                  "pending area: " + std::to_string(h.pendingStart) + ".." +
                      std::to_string(h.pendingEnd) + " (unfinished commit, read through it)"))
      << result.out;
  EXPECT_EQ(testing::ReadText(path), before);
}

struct CountedSample {
  const char* file;
  const char* table;
  const char* list;  // one line per record
};

class VmxInfoCountTest : public VmxInfoTest,
                         public ::testing::WithParamInterface<CountedSample> {};

// "table NAME: number T, N records": N must be the number of listed records.
TEST_P(VmxInfoCountTest, RecordCountMatchesTheList) {
  const auto result = Run({"info", CopySample(GetParam().file)});
  ASSERT_EQ(result.status, 0) << result.err;
  // The list is the independent count: its number of lines is the number of records expected.
  const size_t records =
      SplitLines(testing::ReadText(testing::kSampleDir + GetParam().list)).size();
  // Ends before the table number, which this test leaves open.
  const std::string prefix = std::string("table ") + GetParam().table + ": number ";
  // The leading comma and space keep 12 from matching 112. As the suffix must end the line, a
  // statistics note after the count fails the test too.
  const std::string suffix = ", " + std::to_string(records) + " records";
  const std::vector<std::string> lines = SplitLines(result.out);
  const auto line = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  ASSERT_NE(line, lines.end()) << result.out;
  // The size is compared first because the subtraction would wrap around on a shorter line.
  EXPECT_TRUE(line->size() > suffix.size() &&
              line->compare(line->size() - suffix.size(), suffix.size(), suffix) == 0)
      << *line << " / expected " << records << " records";
}

// The table is part of the test name because two_tables.vmx appears twice and gtest needs distinct
// names.
INSTANTIATE_TEST_SUITE_P(
    Samples, VmxInfoCountTest,
    ::testing::Values(CountedSample{"states.vmx", "UNNAMED", "states.UNNAMED.tsv"},
                      CountedSample{"pending.vmx", "UNNAMED", "pending.UNNAMED.tsv"},
                      CountedSample{"people.vmx", "UNNAMED", "people.UNNAMED.tsv"},
                      CountedSample{"two_tables.vmx", "ITEMS", "two_tables.ITEMS.tsv"},
                      CountedSample{"two_tables.vmx", "ORDERS", "two_tables.ORDERS.tsv"}),
    [](const auto& info) { return kv::platform::test_support::TestName(std::string(info.param.file) + " " + info.param.table); });

}  // namespace
}  // namespace kv::vmx
