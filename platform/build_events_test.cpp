// The build event hooks: what is posted and sent with and without them.
#include "platform/build_events.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kv::platform {
namespace {

class BuildEventsTest : public ::testing::Test {
 protected:
  // The hooks outlive each test object, and the lambdas installed below capture locals by
  // reference; one left in place would reach the next test with dangling references.
  void TearDown() override {
    SetBuildMessagePoster({});
    SetBuildEventSender({});
  }
};

TEST_F(BuildEventsTest, WithoutHooksNothingIsPostedAndNothingCancels) {
  int parameter = 0;
  EXPECT_FALSE(PostBuildMessage(kMessageBuildStep, &parameter));
  EXPECT_FALSE(SendBuildEvent(BuildEvent::kProgress, 50));
  EXPECT_FALSE(SendBuildEvent(BuildEvent::kDone, 0));
}

TEST_F(BuildEventsTest, HooksReceiveWhatIsPostedAndSentAndTheirAnswerCounts) {
  std::vector<std::pair<uint32_t, void*>> posted;
  std::vector<std::pair<BuildEvent, int32_t>> sent;
  SetBuildMessagePoster([&](uint32_t message, void* parameter) {
    posted.emplace_back(message, parameter);
    return true;
  });
  SetBuildEventSender([&](BuildEvent event, int32_t value) {
    sent.emplace_back(event, value);
    // With this threshold the value 10 goes on, 80 cancels, and the final 0 goes on again.
    return value >= 75;  // cancel late in the build
  });
  int declaration = 0;
  EXPECT_TRUE(PostBuildMessage(kMessageBuildStep, &declaration));
  EXPECT_FALSE(SendBuildEvent(BuildEvent::kProgress, 10));
  EXPECT_TRUE(SendBuildEvent(BuildEvent::kProgress, 80));
  EXPECT_FALSE(SendBuildEvent(BuildEvent::kDone, 0));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 45088u);
  EXPECT_EQ(posted[0].second, &declaration);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], std::make_pair(BuildEvent::kProgress, 80));
  EXPECT_EQ(sent[2], std::make_pair(BuildEvent::kDone, 0));
}

TEST_F(BuildEventsTest, SettingAHookReturnsTheOneItReplaces) {
  int calls = 0;
  // No hook is installed at this point, so the replaced one is empty and converts to false.
  EXPECT_FALSE(SetBuildEventSender([&](BuildEvent, int32_t) { ++calls; return true; }));
  // The returned lambda works on its own: calling it directly raises the count to 1, while the
  // later send finds no hook and leaves it there.
  BuildEventSender previous = SetBuildEventSender({});
  ASSERT_TRUE(previous);
  EXPECT_TRUE(previous(BuildEvent::kDone, 0));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(SendBuildEvent(BuildEvent::kDone, 0));
  EXPECT_EQ(calls, 1);
}

TEST_F(BuildEventsTest, AHookMaySetHooksAndRunsOnTheCallingThread) {
  std::thread::id seen;
  SetBuildMessagePoster([&](uint32_t, void*) {
    seen = std::this_thread::get_id();
    // Replacing the hook from inside it must not deadlock.
    SetBuildMessagePoster({});
    // Still reached after the hook has removed itself, because PostBuildMessage runs its own copy
    // of the lambda.
    return true;
  });
  std::thread caller([] { EXPECT_TRUE(PostBuildMessage(kMessageBuildStep, nullptr)); });
  // Taken before the join, after which the thread object has only the default id. The join also
  // makes it sound to read what the hook stored on the other thread.
  const std::thread::id caller_id = caller.get_id();
  caller.join();
  EXPECT_EQ(seen, caller_id);
  EXPECT_FALSE(PostBuildMessage(kMessageBuildStep, nullptr));
}

}  // namespace
}  // namespace kv::platform
