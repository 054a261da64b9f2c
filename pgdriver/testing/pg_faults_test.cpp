// Bad input and faults with a real server: a server that is down or refuses
// the login, a server restarted or a connection cut between operations,
// names and values that look like SQL, and secrets that must not show.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "filesvc/transactions/transaction_framing.h"
#include "pgdriver/pg_connection.h"
#include "pgdriver/testing/driver_fixture.h"

namespace kv::pgdriver::test_support {
namespace {

using namespace filesvc;

class PgFaultsTest : public DriverTest {
 protected:
  // Opens STATES with KELVARDO_DATABASE set to `conninfo`; the error code.
  int32_t OpenWith(const std::string& conninfo) {
    setenv("KELVARDO_DATABASE", conninfo.c_str(), 1);
    OwnedDeclaration& states = States();
    Open(states.file(), kReadWriteDenyNone);
    return ErrorCode();
  }
  std::string AllTexts() { return ErrorText() + "|" + FileErrorText() + "|" + FileErrorCode(); }
};

TEST_P(PgFaultsTest, ADownServerFailsTheOpenAtOnceWithAClearMessage) {
  struct Case { const char* conninfo; const char* expect; };
  const Case cases[] = {
      {"host=/nonexistent-kelvardo-socket port=5432 dbname=postgres", "No such file or directory"},
      {"host=127.0.0.1 port=1 dbname=postgres", "Connection refused"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenWith(c.conninfo), kFileSystemError) << c.conninfo;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kDefaultConnectTimeout + 2));
    EXPECT_NE(FileErrorText().find(c.expect), std::string::npos) << FileErrorText();
    EXPECT_EQ(FileErrorCode(), "POSTGRES");
  }
}

TEST_P(PgFaultsTest, ARefusedLoginNamesTheReasonButNeverThePassword) {
  EXPECT_EQ(OpenWith(schema_.server() + " user=kv_login password=wrong-secret-4711"), kFileSystemError);
  EXPECT_NE(FileErrorText().find("password authentication failed"), std::string::npos) << AllTexts();
  EXPECT_EQ(AllTexts().find("wrong-secret-4711"), std::string::npos) << AllTexts();
  // The right password logs in: the table is simply not there.
  EXPECT_EQ(OpenWith(schema_.server() + " user=kv_login password=kv-test-login"), kFileNotFound);
}

TEST(RedactSecrets, HidesPasswordsInEveryForm) {
  struct Case { const char* text; const char* expect; };
  const Case cases[] = {
      {"host=x password=abc user=u", "host=x password=******** user=u"},
      {"password = 'a b\\'c' dbname=d", "password = ******** dbname=d"},
      {"postgresql://ann:s3cret@db.example/x", "postgresql://ann:********@db.example/x"},
      {"no secret here", "no secret here"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactSecrets(c.text), c.expect) << c.text;
}

TEST_P(PgFaultsTest, NamesThatAreNoIdentifiersAreRefusedAndValuesAreData) {
  for (const char* name : {"STATES;DROP TABLE x", "a b", "x\"y", "1abc", "sch.ema.tab", "kv_t'x"}) {
    std::string text = name;
    FileDeclaration file = States().file();
    file.name = name;
    file.nameLength = static_cast<int32_t>(std::strlen(name));
    file.driverInstance = nullptr;
    file.activity = nullptr;
    OwnedDeclaration owned(file, {}, {});
    Create(owned.file());
    EXPECT_EQ(ErrorCode(), kInvalidFilename) << name;
    Open(owned.file(), kReadWriteDenyNone);
    EXPECT_EQ(ErrorCode(), kInvalidFilename) << name;
    Destroy(owned.file(), 0);
  }
  OwnedDeclaration& people = People();
  OpenOrCreate(people.file());
  const std::string nasty = "x'); DROP TABLE people;--";
  PutText(people.record(), kPeoSurnameOffset, kPeoSurnameLength, nasty.substr(0, kPeoSurnameLength));
  PutText(people.record(), kPeoGivenNameOffset, kPeoGivenNameLength, "$1 \\x00 \"q\"");
  Add(people.file());
  ASSERT_EQ(ErrorCode(), 0) << FileErrorText();
  Close(people.file());
  OpenOrCreate(people.file());
  SetFile(people.file());
  Next(people.file());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(GetText(people.record(), kPeoSurnameOffset, kPeoSurnameLength), nasty.substr(0, kPeoSurnameLength));
  EXPECT_EQ(GetText(people.record(), kPeoGivenNameOffset, kPeoGivenNameLength), "$1 \\x00 \"q\"");
  // A zero byte inside a text field cannot be stored: refused, nothing written.
  std::memcpy(people.record().data() + kPeoSurnameOffset, "a\0b", 3);
  Add(people.file());
  EXPECT_EQ(ErrorCode(), kFileSystemError);
  EXPECT_EQ(Records(people.file()), 1);
}

TEST_P(PgFaultsTest, TextsKeepTheirCharactersThroughUtf8) {
  OwnedDeclaration& people = People();
  OpenOrCreate(people.file());
  const std::string cp1252 = "M\xFC" "ller \x80\x9C";  // Müller €œ in Windows-1252
  PutText(people.record(), kPeoSurnameOffset, kPeoSurnameLength, cp1252);
  Add(people.file());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(QueryValue(schema_.conninfo(), "SELECT surname FROM people"), "M\xC3\xBCller \xE2\x82\xAC\xC5\x93");
  SetFile(people.file());
  Next(people.file());
  EXPECT_EQ(GetText(people.record(), kPeoSurnameOffset, kPeoSurnameLength), cp1252);
}

// A private server of the test's own, so that it can be restarted.
class PrivateServer {
 public:
  PrivateServer() : dir_(std::string(KV_PG_SERVER_DIR) + "-private-" + std::to_string(getpid())) {
    ok_ = Script("start") == 0;
  }
  ~PrivateServer() { Script("stop"); }
  bool ok() const { return ok_; }
  int Script(const char* command) {
    return std::system((std::string(KV_PG_SERVER_SCRIPT) + " " + command + " " + dir_ + " >/dev/null 2>&1").c_str());
  }
  std::string conninfo() const { return "host=" + dir_ + " port=5432 user=kelvardo dbname=postgres"; }

 private:
  std::string dir_;
  bool ok_ = false;
};

TEST_P(PgFaultsTest, ARestartedServerOrACutConnectionIsSurvived) {
  PrivateServer server;
  ASSERT_TRUE(server.ok());
  setenv("KELVARDO_DATABASE", server.conninfo().c_str(), 1);
  OwnedDeclaration& states = States();
  OpenOrCreate(states.file());
  PutText(states.record(), kStaStateOffset, kStaStateLength, "AK");
  Add(states.file());
  ASSERT_EQ(ErrorCode(), 0);
  ASSERT_EQ(server.Script("restart"), 0);
  ClearError();
  // The next operation finds the connection gone and opens it again.
  EXPECT_EQ(Records(states.file()), 1);
  EXPECT_EQ(ErrorCode(), 0) << FileErrorText();

  // Cut inside a transaction: 90 with the server's message, nothing of the
  // transaction stays, and the file works again after the rollback.
  FileDeclaration* files[] = {&states.file()};
  LogoutFiles(1, files);
  ASSERT_EQ(ErrorCode(), 0);
  PutText(states.record(), kStaStateOffset, kStaStateLength, "CA");
  Add(states.file());
  ASSERT_EQ(ErrorCode(), 0);
  RunSql(server.conninfo(), "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                            "WHERE pid <> pg_backend_pid() AND backend_type = 'client backend'");
  PutText(states.record(), kStaStateOffset, kStaStateLength, "TX");
  Add(states.file());
  EXPECT_EQ(ErrorCode(), kFileSystemError);
  EXPECT_FALSE(FileErrorText().empty());
  RollbackTransaction();
  EXPECT_EQ(ErrorCode(), 0) << FileErrorText();
  EXPECT_EQ(Records(states.file()), 1);
  EXPECT_EQ(ErrorCode(), 0) << FileErrorText();
  PutText(states.record(), kStaStateOffset, kStaStateLength, "CA");
  GetFileKey(states.file(), *states.key(kStaStateKey));
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  Close(states.file());
}

// A connection the server ended took the share-mode marks of its opens
// with it: another connection may come in, and the file's next operation,
// on a new connection, takes its marks again or answers 5 while that other
// open is there.
TEST_P(PgFaultsTest, ShareModesAreTakenAgainAfterACutConnection) {
  PrivateServer server;
  ASSERT_TRUE(server.ok());
  setenv("KELVARDO_DATABASE", server.conninfo().c_str(), 1);
  OwnedDeclaration& states = States();
  OpenOrCreate(states.file());
  Close(states.file());
  Open(states.file(), 0x12);
  ASSERT_EQ(ErrorCode(), 0);
  RunSql(server.conninfo(), "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                            "WHERE pid <> pg_backend_pid() AND backend_type = 'client backend'");
  Worker other;
  std::unique_ptr<OwnedDeclaration> copy;
  int32_t opened = -1;
  other.Run([&] {
    copy = OwnedDeclaration::CopyForThread(states.file());
    Open(copy->file(), 0x42);
    opened = ErrorCode();
  });
  EXPECT_EQ(opened, 0) << "the cut connection's deny all ended with it";
  // RECORDS leaves an earlier error standing: each check starts clear.
  ClearError();
  Records(states.file());
  EXPECT_EQ(ErrorCode(), kAccessDenied);
  ClearError();
  Records(states.file());
  EXPECT_EQ(ErrorCode(), kAccessDenied) << "each operation tries again";
  other.Run([&] {
    Destroy(copy->file(), 0);
    copy.reset();
  });
  ClearError();
  Records(states.file());
  EXPECT_EQ(ErrorCode(), 0) << FileErrorText();
  // Taken again: other connections are kept out once more.
  other.Run([&] {
    copy = OwnedDeclaration::CopyForThread(states.file());
    Open(copy->file(), 0x40);
    opened = ErrorCode();
    Destroy(copy->file(), 0);
    copy.reset();
  });
  EXPECT_EQ(opened, kAccessDenied);
  Close(states.file());
}

INSTANTIATE_TEST_SUITE_P(Server, PgFaultsTest, ::testing::Values(kPostgres), CaseName);

}  // namespace
}  // namespace kv::pgdriver::test_support
