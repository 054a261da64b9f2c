#include "framework/file_opener.h"

#include <gtest/gtest.h>

#include "filesvc/errors/error_codes.h"
#include "framework/file_handler_test_support.h"

namespace kv::framework {
namespace {

using test_support::HandlerTest;

using FileOpenerTest = HandlerTest;

// Handlers of a file that all threads share use one opener, which opens the
// file for the first of them and closes it for the last.
TEST_F(FileOpenerTest, HandlersOfASharedFileShareOneOpenerThatCountsTheirOpens) {
  states_->file().attributes &= static_cast<uint8_t>(~filesvc::kFileThread);
  const size_t before = SharedOpenerCount();
  auto a = StatesHandler();
  auto b = StatesHandler();
  RunScripted("", [&] {
    SetState("AK");
    ASSERT_EQ(a->Insert(), 0);  // a's first use initialises and opens it
    ASSERT_EQ(b->Use(kUseRecord), 0);
    ASSERT_NE(a->OPENER, nullptr);
    EXPECT_EQ(a->OPENER, b->OPENER);
    EXPECT_EQ(a->OPENER->USAGE, 1);
    auto* shared = dynamic_cast<SharedFileOpener*>(a->OPENER);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->UsageCount(), 2);
    EXPECT_EQ(SharedOpenerCount(), before + 1);
    a->Kill();
    EXPECT_EQ(shared->UsageCount(), 1);
    EXPECT_EQ(filesvc::Records(states_->file()), 1);  // still open for b
    EXPECT_EQ(filesvc::ErrorCode(), 0);
    b->Kill();
    filesvc::Records(states_->file());
    EXPECT_EQ(filesvc::ErrorCode(), filesvc::kFileNotOpen);
  });
  EXPECT_EQ(SharedOpenerCount(), before);
}

TEST_F(FileOpenerTest, HandlersOfAPerThreadFileEachHaveTheirOwnOpener) {
  auto a = StatesHandler();
  auto b = StatesHandler();
  RunScripted("", [&] {
    ASSERT_EQ(a->Use(kUseRecord), 0);
    ASSERT_EQ(b->Use(kUseRecord), 0);  // "already open" counts as opened
    EXPECT_NE(a->OPENER, b->OPENER);
    EXPECT_NE(dynamic_cast<ThreadFileOpener*>(a->OPENER), nullptr);
    EXPECT_EQ(b->USED, 1);
  });
  a->Kill();
  b->Kill();
}

// When the runtime destroys the thread's instance of the file, the handler
// lets go of everything it held for it.
TEST_F(FileOpenerTest, DestroyingTheFileInstanceCleansTheHandlerUp) {
  auto h = StatesHandler();
  RunScripted("", [&] {
    SetState("AK");
    ASSERT_EQ(h->Insert(), 0);
    ASSERT_EQ(h->Open(), 0);
    EXPECT_EQ(h->OpenCount(), 2);
    filesvc::Destroy(states_->file(), 0);
    EXPECT_EQ(h->CLEANEDUP, 1);
    EXPECT_EQ(h->OpenCount(), 0);
    EXPECT_EQ(h->OPENER, nullptr);
    EXPECT_EQ(h->KEYS, nullptr);
  });
  h->Kill();
  EXPECT_EQ(h->KILLED, 1);
}

}  // namespace
}  // namespace kv::framework
