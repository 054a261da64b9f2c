// IdLocks on a real file: two PhysicalFiles of one file are two handles, and
// the locks of one handle keep the other out, id by id and count by count.
#include "engine/store/id_locks.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/store/physical_file.h"
#include "platform/os_error.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

class IdLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    const std::string name = dir_.Join("ids.vmx");
    ASSERT_EQ(mine_.Open(name, kOpenCreate | kShareDenyNone | 2, ""), 0);
    mine_.ReleaseOperationLock();  // the end of the opening operation
    ASSERT_EQ(theirs_.Open(name, kShareDenyNone | 2, ""), 0);
    theirs_.ReleaseOperationLock();
  }

  platform::test_support::ScratchDir dir_;
  PhysicalFile mine_;
  PhysicalFile theirs_;
};

TEST_F(IdLocksTest, TheLastUnlockOfAnIdLetsOthersIn) {
  ASSERT_EQ(mine_.LockId(7), 0);
  ASSERT_EQ(mine_.LockId(7), 0);
  EXPECT_EQ(mine_.lock_nesting(), 2);
  EXPECT_EQ(theirs_.LockId(7), static_cast<int>(platform::kOsLockViolation));
  EXPECT_FALSE(mine_.UnlockId(7));
  EXPECT_NE(theirs_.LockId(7), 0) << "one of two uses still holds it";
  EXPECT_TRUE(mine_.UnlockId(7));
  EXPECT_EQ(mine_.lock_nesting(), 0);
  EXPECT_EQ(theirs_.LockId(7), 0);
  EXPECT_NE(mine_.LockId(7), 0);
}

TEST_F(IdLocksTest, EachIdKeepsItsOwnCount) {
  ASSERT_EQ(mine_.LockId(7), 0);
  ASSERT_EQ(mine_.LockId(8), 0);
  // Unlocking 8 must not let go of 7, whatever order the unlocks come in.
  EXPECT_TRUE(mine_.UnlockId(8));
  EXPECT_EQ(mine_.IdLockCount(7), 1);
  EXPECT_NE(theirs_.LockId(7), 0);
  EXPECT_EQ(theirs_.LockId(8), 0);
  // An id that is not locked unlocks to nothing and counts nothing.
  EXPECT_TRUE(mine_.UnlockId(9));
  EXPECT_EQ(mine_.lock_nesting(), 1);
}

TEST_F(IdLocksTest, ClosingTheHandleDropsItsLocks) {
  ASSERT_EQ(mine_.LockId(0xFFFFFFFFu), 0);
  ASSERT_EQ(mine_.LockId(0), 0);
  EXPECT_NE(theirs_.LockId(0xFFFFFFFFu), 0);
  mine_.Close();
  EXPECT_EQ(mine_.lock_nesting(), 0);
  EXPECT_EQ(theirs_.LockId(0xFFFFFFFFu), 0);
  EXPECT_EQ(theirs_.LockId(0), 0);
}

}  // namespace
}  // namespace kv::engine
