#include "engine/driver/open_tables.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/system_declarations.h"

namespace kv::engine {
namespace {

using test_support::VelmarixTest;

class OpenTablesTest : public VelmarixTest {};

// Two declarations of STATES in one process, as two threads' copies of a
// THREAD file are: the second CREATE must not pull the table from under the
// first, which keeps working; once the first lets go, CREATE replaces it.
TEST_F(OpenTablesTest, CreateIsRefusedWhileAnotherOpenUsesTheTable) {
  CreateAndOpen(states());
  SetState("AK");
  filesvc::Add(states());
  ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();

  std::unique_ptr<filesvc::OwnedDeclaration> other = filesvc::MakeStatesDeclaration(VelmarixDriverEntry);
  filesvc::Create(other->file());
  EXPECT_EQ(filesvc::ErrorCode(), filesvc::kAccessDenied);

  SetState("AL");
  filesvc::Add(states());
  EXPECT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
  EXPECT_EQ(filesvc::Records(states()), 2);

  filesvc::Close(states());
  filesvc::Create(other->file());
  EXPECT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
  filesvc::Open(other->file(), test_support::kReadWriteDenyNone);
  ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
  EXPECT_EQ(filesvc::Records(other->file()), 0);
  filesvc::Destroy(other->file(), 0);
}

TEST(OpenTablesCountTest, EachOpenCountsUntilItCloses) {
  const std::string path = "/nowhere/counted.VMX";
  EXPECT_EQ(OpenTables::Users(path, 3), 0);
  OpenTables::Opened(path, 3);
  OpenTables::Opened(path, 3);
  OpenTables::Opened(path, 4);
  EXPECT_EQ(OpenTables::Users(path, 3), 2);
  OpenTables::Closed(path, 3);
  EXPECT_EQ(OpenTables::Users(path, 3), 1);
  OpenTables::Closed(path, 3);
  OpenTables::Closed(path, 3);  // one close too many changes nothing
  EXPECT_EQ(OpenTables::Users(path, 3), 0);
  EXPECT_EQ(OpenTables::Users(path, 4), 1);
  OpenTables::Closed(path, 4);
}

}  // namespace
}  // namespace kv::engine
