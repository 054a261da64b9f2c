// Sharing and transactions, run against each driver: two users of one file
// are two threads with their own THREAD copy of STATES (for the server,
// each on its own connection), so a hold, a change or a transaction of one
// is seen by the other exactly as between two programs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "filesvc/transactions/transaction_framing.h"
#include "pgdriver/testing/driver_fixture.h"

namespace kv::pgdriver::test_support {
namespace {

using namespace filesvc;

// One user: a thread with its own copy of STATES, opened with `mode`.
class User {
 public:
  User(DriverTest& test, OwnedDeclaration& states, int32_t mode = kReadWriteDenyNone)
      : test_(test), states_(states) {
    Run([&] {
      copy_ = OwnedDeclaration::CopyForThread(states_.file());
      Open(copy_->file(), mode);
      opened_ = ErrorCode();
    });
  }
  ~User() {
    Run([&] {
      Destroy(copy_->file(), 0);
      copy_.reset();
    });
  }
  int32_t opened() const { return opened_; }
  // Runs a step on the user's thread and answers the error code it left.
  int32_t Do(const std::function<void(FileDeclaration&)>& step) {
    int32_t code = 0;
    Run([&] {
      step(copy_->file());
      code = ErrorCode();
    });
    return code;
  }
  void SetState(const char* code) {
    PutText(copy_->record(), kStaStateOffset, kStaStateLength, code);
  }
  std::string State() { return GetText(copy_->record(), kStaStateOffset, kStaStateLength); }
  KeyDeclaration& key() { return *copy_->key(kStaStateKey); }

 private:
  void Run(const std::function<void()>& step) { worker_.Run(step); }
  DriverTest& test_;
  OwnedDeclaration& states_;
  std::unique_ptr<OwnedDeclaration> copy_;
  int32_t opened_ = -1;
  Worker worker_;
};

class SharingTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    if (HasFatalFailure()) return;
    states_ = &States();
    OpenOrCreate(states_->file());
    for (const char* code : {"AK", "CA", "TX"}) {
      PutText(states_->record(), kStaStateOffset, kStaStateLength, code);
      Add(states_->file());
      ASSERT_EQ(ErrorCode(), 0);
    }
    Close(states_->file());
  }
  // Reads state `code` by key on `user`'s copy.
  int32_t Get(User& user, const char* code) {
    return user.Do([&](FileDeclaration& f) {
      user.SetState(code);
      GetFileKey(f, user.key());
    });
  }
  OwnedDeclaration* states_ = nullptr;
};

TEST_P(SharingTest, AHeldRecordIsRefusedToTheOtherUserUntilReleased) {
  User a(*this, *states_), b(*this, *states_);
  ASSERT_EQ(a.opened(), 0);
  ASSERT_EQ(b.opened(), 0);
  EXPECT_EQ(a.Do([&](FileDeclaration& f) {
    Hold(f);
    a.SetState("CA");
    GetFileKey(f, a.key());
  }), 0);
  // Reading without a hold is allowed; changing it is not.
  EXPECT_EQ(Get(b, "CA"), 0);
  EXPECT_EQ(b.Do([&](FileDeclaration& f) {
    b.SetState("CO");
    Put(f);
  }), kAccessDenied);
  EXPECT_EQ(b.Do([&](FileDeclaration& f) { Delete(f); }), kRecordNotAvailable);
  // The other user's hold waits its seconds, then gives up with 43.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(b.Do([&](FileDeclaration& f) {
    HoldSeconds(f, 1);
    b.SetState("CA");
    GetFileKey(f, b.key());
  }), kRecordAlreadyHeld);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // Other records are free.
  EXPECT_EQ(b.Do([&](FileDeclaration& f) {
    HoldSeconds(f, 1);
    b.SetState("TX");
    GetFileKey(f, b.key());
  }), 0);
  EXPECT_EQ(a.Do([&](FileDeclaration& f) { Release(f); }), 0);
  EXPECT_EQ(b.Do([&](FileDeclaration& f) {
    HoldSeconds(f, 1);
    b.SetState("CA");
    GetFileKey(f, b.key());
  }), 0);
  EXPECT_EQ(b.Do([&](FileDeclaration& f) {
    b.SetState("CO");
    Put(f);
  }), 0);
  EXPECT_EQ(Get(a, "CO"), 0);
}

TEST_P(SharingTest, AWatchedRecordChangedByTheOtherUserIs89) {
  User a(*this, *states_), b(*this, *states_);
  EXPECT_EQ(a.Do([&](FileDeclaration& f) {
    Watch(f);
    a.SetState("CA");
    GetFileKey(f, a.key());
  }), 0);
  EXPECT_EQ(Get(b, "CA"), 0);
  EXPECT_EQ(b.Do([&](FileDeclaration& f) {
    b.SetState("CO");
    Put(f);
  }), 0);
  EXPECT_EQ(a.Do([&](FileDeclaration& f) {
    a.SetState("CT");
    Put(f);
  }), kRecordChanged);
  // Unwatched, or watched and unchanged, a PUT goes through.
  EXPECT_EQ(a.Do([&](FileDeclaration& f) {
    Watch(f);
    a.SetState("CO");
    GetFileKey(f, a.key());
    a.SetState("CT");
    Put(f);
  }), 0);
  EXPECT_EQ(Get(b, "CT"), 0);
}

TEST_P(SharingTest, RollbackLeavesNoTraceAndCommitKeepsEverything) {
  User a(*this, *states_), b(*this, *states_);
  auto inTransaction = [&](bool commit) {
    return a.Do([&](FileDeclaration& f) {
      FileDeclaration* files[] = {&f};
      LogoutFiles(1, files);
      if (ErrorCode() != 0) return;
      a.SetState("NY");
      Add(f);
      // A refused statement inside the transaction leaves the rest intact.
      a.SetState("AK");
      Add(f);
      if (ErrorCode() != kDuplicateKey) return;
      a.SetState("TX");
      GetFileKey(f, a.key());
      a.SetState("ca");  // a PUT onto another record's key is refused too
      Put(f);
      if (ErrorCode() != kDuplicateKey) return;
      a.SetState("UT");
      Put(f);
      if (ErrorCode() != 0) return;
      if (commit) CommitTransaction(); else RollbackTransaction();
    });
  };
  EXPECT_EQ(inTransaction(false), 0);
  EXPECT_EQ(Get(b, "NY"), kRecordNotFound);
  EXPECT_EQ(Get(b, "UT"), kRecordNotFound);
  EXPECT_EQ(Get(b, "TX"), 0);
  EXPECT_EQ(b.Do([&](FileDeclaration& f) { Records(f); }), 0);
  EXPECT_EQ(inTransaction(true), 0);
  EXPECT_EQ(Get(b, "NY"), 0);
  EXPECT_EQ(Get(b, "UT"), 0);
  EXPECT_EQ(Get(b, "TX"), kRecordNotFound);
  EXPECT_EQ(Get(b, "AK"), 0);
}

// Share modes: an open that another user's open denies, or that denies what
// another user's open does, is 5 ("Access Denied"), and works once that
// user has closed. Access codes: 0 read, 2 read/write; share 0x10 deny all,
// 0x20 deny write, 0x30 deny read, 0x40 deny none, 0 the compatibility
// mode (deny none).
TEST_P(SharingTest, ShareModesKeepOtherUsersOut) {
  struct Case { int32_t first, second, result; const char* what; };
  const Case cases[] = {
      {0x42, 0x42, 0, "both deny none"},
      {0x12, 0x40, kAccessDenied, "deny all keeps a reader out"},
      {0x12, 0x42, kAccessDenied, "deny all keeps a writer out"},
      {0x40, 0x12, kAccessDenied, "deny all needs nobody else in"},
      {0x22, 0x40, 0, "deny write lets a reader in"},
      {0x22, 0x42, kAccessDenied, "deny write keeps a writer out"},
      {0x20, 0x20, 0, "two readers that deny write"},
      {0x40, 0x22, 0, "deny write beside a reader"},
      {0x42, 0x20, kAccessDenied, "deny write beside a writer"},
      {0x32, 0x40, kAccessDenied, "deny read keeps a reader out"},
      {0x40, 0x32, kAccessDenied, "deny read beside a reader"},
      {0x02, 0x42, 0, "compatibility mode shares"},
      {0x02, 0x12, kAccessDenied, "compatibility mode is another user"},
  };
  for (const Case& c : cases) {
    auto a = std::make_unique<User>(*this, *states_, c.first);
    ASSERT_EQ(a->opened(), 0) << c.what;
    {
      User b(*this, *states_, c.second);
      EXPECT_EQ(b.opened(), c.result) << c.what;
      if (b.opened() == 0) {
        EXPECT_EQ(Get(b, "CA"), 0) << c.what;
      }
    }
    // The refused open left nothing behind, and the first user still works.
    EXPECT_EQ(Get(*a, "TX"), 0) << c.what;
    a.reset();
    User later(*this, *states_, c.second);
    EXPECT_EQ(later.opened(), 0) << c.what << ": once the first user has closed";
  }
}

// CLOSE lets the marks go while the user's thread (and connection) lives on.
TEST_P(SharingTest, CloseEndsTheShareModeOfTheOpen) {
  User a(*this, *states_, 0x12);
  ASSERT_EQ(a.opened(), 0);
  EXPECT_EQ(User(*this, *states_, 0x42).opened(), kAccessDenied);
  EXPECT_EQ(a.Do([&](FileDeclaration& f) { Close(f); }), 0);
  {
    User b(*this, *states_, 0x42);
    EXPECT_EQ(b.opened(), 0);
    EXPECT_EQ(a.Do([&](FileDeclaration& f) { Open(f, 0x12); }), kAccessDenied);
  }
  EXPECT_EQ(a.Do([&](FileDeclaration& f) { Open(f, 0x12); }), 0);
}

// Files without THREAD in one process share one handle (the engine) or one
// connection (the server): their opens never keep each other out.
TEST_P(SharingTest, OpensInOneScopeShareTheFile) {
  OwnedDeclaration& other = States();
  Open(states_->file(), 0x12);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  Open(other.file(), 0x42);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  // Other users are kept out by the first open's deny all.
  EXPECT_EQ(User(*this, *states_, 0x40).opened(), kAccessDenied);
  Close(states_->file());
  Close(other.file());
  EXPECT_EQ(User(*this, *states_, 0x40).opened(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SharingTest, ::testing::Values(kVelmarix, kPostgres), CaseName);

}  // namespace
}  // namespace kv::pgdriver::test_support
