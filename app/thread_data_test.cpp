// The life of a thread's data: made at the thread's first use, with the
// handlers up at once on every thread but the first, and gone at its end.
#include "app/thread_data.h"

#include <gtest/gtest.h>

#include <string>

#include "app/program_objects.h"
#include "filesvc/operations/thread_files.h"
#include "platform/thread_start.h"

namespace kv::app {
namespace {

// What a thread saw of its own data.
struct Seen {
  bool handlers_at_first_use = false;
  std::string states_name;
  std::string people_name;
  int32_t states_opened = -1;
  uint8_t request = 99;
  uint8_t response = 99;
  int32_t vcr = 99;
  bool own_states_instance = false;
  size_t files_after_end = 99;
};

void Look(Seen& seen) {
  ThreadData& thread = Thread();
  const DictionaryCells& cells = thread.handlers;
  seen.handlers_at_first_use = cells.StatesFileHandler != nullptr &&
                               cells.PeopleFileHandler != nullptr &&
                               cells.StatesRelationHandler != nullptr &&
                               cells.PeopleRelationHandler != nullptr;
  if (seen.handlers_at_first_use) {
    seen.states_name = StatesFileHandler().FileName();
    seen.people_name = PeopleFileHandler().FileName();
    seen.states_opened = StatesFileHandler().OpenCount();
  }
  seen.request = thread.ThreadRequest;
  seen.response = thread.ThreadResponse;
  seen.vcr = thread.ThreadVcrRequest;
  seen.own_states_instance = thread.States == &filesvc::ThreadFile(StatesTemplate().file()) &&
                             thread.States != &StatesTemplate().file();
}

TEST(ThreadDataTest, AStartedThreadHasItsHandlersFromFirstUseAndReleasesEverythingAtItsEnd) {
  // The first thread is numbered before any other.
  ASSERT_TRUE(IsFirstThread());
  InstallThreadEndHook();
  Seen seen;
  const int32_t number = platform::StartThread(
      [&seen] { Look(seen); }, 25000,
      [&seen] {
        // Runs after the thread's end hooks.
        seen.files_after_end = filesvc::ThreadFileCount();
      });
  ASSERT_NE(number, 0);
  ASSERT_TRUE(platform::WaitForThread(number));
  EXPECT_TRUE(seen.handlers_at_first_use);
  EXPECT_EQ(seen.states_name, "States");
  EXPECT_EQ(seen.people_name, "People");
  EXPECT_EQ(seen.states_opened, 0);  // nothing is opened before a command uses it
  EXPECT_EQ(seen.request, 0);
  EXPECT_EQ(seen.response, 0);
  EXPECT_EQ(seen.vcr, 0);
  EXPECT_TRUE(seen.own_states_instance);
  EXPECT_EQ(seen.files_after_end, 0u);
}

TEST(ThreadDataTest, OnTheFirstThreadTheMainCodeMakesTheHandlers) {
  ASSERT_TRUE(IsFirstThread());
  ThreadData& thread = Thread();
  EXPECT_EQ(thread.handlers.StatesFileHandler, nullptr);
  EXPECT_EQ(thread.handlers.PeopleRelationHandler, nullptr);
  EXPECT_EQ(filesvc::ThreadFileCount(), 2u);

  InitDictionary();
  ASSERT_NE(thread.handlers.StatesFileHandler, nullptr);
  EXPECT_EQ(StatesFileHandler().FileName(), "States");
  EXPECT_EQ(thread.handlers.StatesRelationHandler, thread.handlers.StatesRelationOwner.get());

  KillDictionary();
  // Killed and disposed of: the working references and owning cells are empty.
  EXPECT_EQ(thread.handlers.StatesFileHandler, nullptr);
  EXPECT_EQ(thread.handlers.StatesFileOwner, nullptr);
  EXPECT_EQ(thread.handlers.StatesRelationHandler, nullptr);
  EXPECT_EQ(thread.handlers.PeopleRelationOwner, nullptr);

  EndThread();
  EXPECT_EQ(filesvc::ThreadFileCount(), 0u);
}

}  // namespace
}  // namespace kv::app
