// The operations on whole tables with a real server: COPY, RENAME, EMPTY,
// REMOVE, BUILD, BYTES, and LOCKfile between two connections.
#include <gtest/gtest.h>

#include <string>

#include "pgdriver/testing/driver_fixture.h"

namespace kv::pgdriver::test_support {
namespace {

using namespace filesvc;

class PgTableTest : public DriverTest {
 protected:
  OwnedDeclaration& Filled(const char* name, std::initializer_list<const char*> codes) {
    OwnedDeclaration& d = Declare(name, 2, StatesFields(), {{"STA:STATEKEY", kKeyOpt | kKeyNocase, {+1}}});
    OpenOrCreate(d.file());
    for (const char* code : codes) {
      PutText(d.record(), 0, 2, code);
      Add(d.file());
      EXPECT_EQ(ErrorCode(), 0);
    }
    return d;
  }
  int32_t Run(int32_t opcode, FileDeclaration& file, const std::string& text = "") {
    OperationArguments args;
    args.text = text;
    FileOperation(opcode, file, args);
    return ErrorCode();
  }
};

TEST_P(PgTableTest, CopyRenameEmptyAndRemoveWorkOnWholeTables) {
  OwnedDeclaration& original = Filled("ORIGINAL", {"AK", "TX", "CA"});
  Close(original.file());
  EXPECT_EQ(Run(kOpCOPY, original.file(), "copied"), 0) << FileErrorText();
  OwnedDeclaration& copied = Declare("COPIED", 2, StatesFields(), {{"STA:STATEKEY", kKeyOpt | kKeyNocase, {+1}}});
  Open(copied.file(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << FileErrorCode();
  EXPECT_EQ(Records(copied.file()), 3);
  // The copy numbers on past the records it holds and keeps its keys.
  PutText(copied.record(), 0, 2, "ak");
  Add(copied.file());
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  PutText(copied.record(), 0, 2, "NY");
  Add(copied.file());
  EXPECT_EQ(ErrorCode(), 0);
  OperationArguments pointer;
  FileOperation(kOpPOINTERfile, copied.file(), pointer);
  EXPECT_GT(pointer.value, 3);  // (the refused ADD used a number: docs/postgres.md)
  Close(copied.file());

  EXPECT_EQ(Run(kOpRENAME, original.file(), "renamed"), 0) << FileErrorText();
  Open(original.file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  EXPECT_EQ(Run(kOpRENAME, original.file(), "renamed"), kFileNotFound);
  EXPECT_EQ(Run(kOpCOPY, copied.file(), "bad name;--"), kInvalidFilename);

  Open(copied.file(), 0x12);  // read/write, deny all: what EMPTY and BUILD need
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Run(kOpBUILDfile, copied.file()), 0);
  EXPECT_GT(Bytes(copied.file()), 0);
  EXPECT_EQ(Run(kOpEMPTY, copied.file()), 0);
  EXPECT_EQ(Records(copied.file()), 0);
  Close(copied.file());
  EXPECT_EQ(Run(kOpREMOVE, copied.file()), 0);
  EXPECT_EQ(Run(kOpREMOVE, copied.file()), kFileNotFound);
  Open(copied.file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
}

TEST_P(PgTableTest, ALockedTableRefusesTheOtherConnectionsWritesUntilUnlocked) {
  OwnedDeclaration& mine = Filled("LOCKED", {"AK"});
  // The other user: a declaration of the same table with a connection of
  // its own (another connection string reaches the same server).
  const std::string other_connect = "/CONNECT=" + schema_.conninfo() + " application_name=other";
  OwnedDeclaration& other = Declare("LOCKED", 2, StatesFields(), {{"STA:STATEKEY", kKeyOpt | kKeyNocase, {+1}}});
  other.file().driverString = other_connect.c_str();
  other.file().driverStringLength = static_cast<int32_t>(other_connect.size());
  Open(other.file(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  ASSERT_EQ(Lock(mine.file()), 0);
  EXPECT_EQ(LockSeconds(other.file(), 1), kFileAlreadyLocked);
  PutText(other.record(), 0, 2, "TX");
  Add(other.file());
  EXPECT_EQ(ErrorCode(), kFileAlreadyLocked);
  // The holder of the lock writes as it likes.
  PutText(mine.record(), 0, 2, "CA");
  Add(mine.file());
  EXPECT_EQ(ErrorCode(), 0);
  Unlock(mine.file());
  Add(other.file());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Records(mine.file()), 3);
}

INSTANTIATE_TEST_SUITE_P(Server, PgTableTest, ::testing::Values(kPostgres), CaseName);

}  // namespace
}  // namespace kv::pgdriver::test_support
