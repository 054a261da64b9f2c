// ADD and APPEND on a table whose data statistics record is missing: the
// operation answers 5 and leaves nothing of the record behind, neither its
// data record nor a key entry, and uses no record number; the table's other
// records and keys stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/testing/raw_file_test_util.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/table_store.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "platform/test_names.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;
using test_support::RawFile;

// The parameter is the operation code under test, handed to FileOperation as it is.
class DataStatisticsTest : public test_support::VelmarixTest,
                           public ::testing::WithParamInterface<int32_t> {
 protected:
  // Works on the closed file through the engine's own tree, since it has to take away a single
  // record and leave the table's others in place. It returns void because the ASSERT macros leave
  // a function without a value.
  void DropDataStatistics(const std::string& path) {
    PhysicalFile raw;
    ASSERT_EQ(raw.Open(path, kShareDenyNone | 2, ""), 0);
    RecordTree tree(&raw);
    const auto table = FindTableNumber(tree, "UNNAMED");
    ASSERT_TRUE(table.has_value());
    // The key is built from the table's number, so the name is looked up first; the null check
    // below keeps Delete from being given no record.
    TreeRecord* stats = tree.FindExact(StatisticsKey(*table, kDataStatisticsIndex));
    ASSERT_NE(stats, nullptr);
    tree.Delete(stats);
    // The deletion has to be committed before the test opens the file again.
    ASSERT_EQ(raw.Commit(), 0);
  }
};

TEST_P(DataStatisticsTest, AdditionWithoutDataStatisticsGives5AndLeavesNothing) {
  CreateAndOpen(states());
  SetState("AK");
  Add(states());
  ASSERT_EQ(ErrorCode(), 0);
  Close(states());
  DropDataStatistics(Path("STATES.VMX"));
  // Taken after the statistics record is gone, so that its absence is in both snapshots and any
  // difference comes from the refused operation alone.
  const RawFile before(Path("STATES.VMX"));
  const uint32_t table = *before.Table("UNNAMED");

  Open(states(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  // Another value than the stored AK, so the new record does not simply repeat the old one.
  SetState("TX");
  OperationArguments args;
  EXPECT_EQ(FileOperation(GetParam(), states(), args), kAccessDenied);
  Close(states());

  const RawFile after(Path("STATES.VMX"));
  EXPECT_EQ(after.LastId(), before.LastId()) << "no record number was used";
  const std::vector<test_support::StoredRecord> was = before.RecordsOf(table);
  const std::vector<test_support::StoredRecord> now = after.RecordsOf(table);
  // Equal counts are asserted first because the loop indexes both vectors; a leftover data record
  // or key entry would already show here.
  ASSERT_EQ(now.size(), was.size());
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].key, was[i].key) << i;
    EXPECT_EQ(now[i].data, was[i].data) << i;
  }
  // The one data record is AK, added before the statistics were dropped.
  EXPECT_EQ(after.DataNumbers(table).size(), 1u);
  ExpectDamaged("STATES.VMX");
}

INSTANTIATE_TEST_SUITE_P(AddAndAppend, DataStatisticsTest, ::testing::Values(kOpADD, kOpAPPEND),
                         [](const auto& info) {
                           // Test names have to be unique within the suite, which the two
                           // operations' names provide.
                           return std::string(filesvc::OperationName(info.param));
                         });

}  // namespace
}  // namespace kv::engine
