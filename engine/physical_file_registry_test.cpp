// PhysicalFileRegistry on real files: one PhysicalFile per name, use-counted,
// and what a discarding release leaves.
#include "engine/physical_file_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/record_tree.h"
#include "engine/store_test_util.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

// The 2 is the access part that makes this a writing request; kShareDenyNone without it asks for
// reading only.
constexpr uint32_t kCreateShared = kOpenCreate | kShareDenyNone | 2;

class PhysicalFileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::string Name(const std::string& base) const { return dir_.Join(base); }

  // The registry outlives every test, so each test must release what it acquired, or the entry
  // stays in the map for the rest of the process.
  PhysicalFileRegistry& registry_ = PhysicalFileRegistry::Process();
  platform::test_support::ScratchDir dir_;
};

TEST_F(PhysicalFileRegistryTest, OneFilePerNameUntilTheLastRelease) {
  PhysicalFile* first = nullptr;
  PhysicalFile* second = nullptr;
  PhysicalFile* other = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kCreateShared, "", &first), 0);
  // Needs no create flag: the name is already in the map, so nothing is opened and only the access
  // bits are compared.
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone | 2, "", &second), 0);
  ASSERT_EQ(registry_.Acquire(Name("b.vmx"), kCreateShared, "", &other), 0);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_EQ(registry_.Users(Name("a.vmx")), 2);
  registry_.Release(first, false);
  EXPECT_EQ(registry_.Users(Name("a.vmx")), 1);
  registry_.Release(second, false);
  registry_.Release(other, false);
  EXPECT_EQ(registry_.Users(Name("a.vmx")), 0);
  EXPECT_EQ(registry_.Users(Name("b.vmx")), 0);
}

TEST_F(PhysicalFileRegistryTest, AFileOpenForReadingIsNotGivenToAWriter) {
  PhysicalFile* writer = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kCreateShared, "", &writer), 0);
  // As the only user, this release closes the file. Were it still open for writing, the refused
  // request below would find write access and succeed.
  registry_.Release(writer, false);
  PhysicalFile* reader = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone, "", &reader), 0);
  PhysicalFile* refused = nullptr;
  EXPECT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone | 2, "", &refused), kErrorAccessDenied);
  // Acquire sets the out pointer only on success, so the null from the declaration must survive
  // the refusal.
  EXPECT_EQ(refused, nullptr);
  registry_.Release(reader, false);
}

TEST_F(PhysicalFileRegistryTest, AMissingFileIsNotRegistered) {
  PhysicalFile* file = nullptr;
  EXPECT_NE(registry_.Acquire(Name("missing.vmx"), kShareDenyNone | 2, "", &file), 0);
  EXPECT_EQ(registry_.Users(Name("missing.vmx")), 0);
}

TEST_F(PhysicalFileRegistryTest, ADiscardingReleaseDropsUncommittedChanges) {
  PhysicalFile* file = nullptr;
  PhysicalFile* kept = nullptr;
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kCreateShared, "", &file), 0);
  ASSERT_EQ(registry_.Acquire(Name("a.vmx"), kShareDenyNone | 2, "", &kept), 0);
  RecordTree tree(file);
  tree.Insert(testing::Rec("committed"));
  ASSERT_EQ(file->Commit(), 0);
  tree.Insert(testing::Rec("cached"));
  // Both pointers name one PhysicalFile, so a discard through one user must show through the
  // other. The count goes from 2 to 1, which keeps the file open for the checks on kept; the
  // committed record must survive while the cached one goes.
  registry_.Release(file, true);
  EXPECT_FALSE(kept->modified());
  EXPECT_EQ(testing::Contents(*kept).count("cached"), 0u);
  EXPECT_EQ(testing::Contents(*kept).count("committed"), 1u);
  registry_.Release(kept, false);
}

}  // namespace
}  // namespace kv::engine
