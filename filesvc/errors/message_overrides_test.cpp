#include "filesvc/errors/message_overrides.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kv::filesvc {
namespace {

class MessageOverridesTest : public ::testing::Test {
 protected:
  void SetUp() override { MessageOverrides::Clear(); }
  void TearDown() override { MessageOverrides::Clear(); }
};

TEST_F(MessageOverridesTest, FindsOnlyWhatWasSet) {
  MessageOverrides::Set(35, "Satz nicht gefunden");
  EXPECT_EQ(MessageOverrides::Find(35), "Satz nicht gefunden");
  EXPECT_FALSE(MessageOverrides::Find(36).has_value());
}

TEST_F(MessageOverridesTest, LaterSetReplacesEarlierOne) {
  MessageOverrides::Set(32512, "OK");
  MessageOverrides::Set(32512, "Ja");
  EXPECT_EQ(MessageOverrides::Find(32512), "Ja");
}

TEST_F(MessageOverridesTest, EmptyTextIsAnOverride) {
  MessageOverrides::Set(40, "");
  ASSERT_TRUE(MessageOverrides::Find(40).has_value());
  EXPECT_EQ(*MessageOverrides::Find(40), "");
}

TEST_F(MessageOverridesTest, TextIsCutTo255Characters) {
  MessageOverrides::Set(90, std::string(255, 'a') + "bcd");
  EXPECT_EQ(MessageOverrides::Find(90), std::string(255, 'a'));
}

TEST_F(MessageOverridesTest, ClearRemovesEveryOverride) {
  MessageOverrides::Set(2, "a");
  MessageOverrides::Set(-7, "b");
  MessageOverrides::Clear();
  EXPECT_FALSE(MessageOverrides::Find(2).has_value());
  EXPECT_FALSE(MessageOverrides::Find(-7).has_value());
}

TEST_F(MessageOverridesTest, ThreadsShareOneTable) {
  constexpr int kThreads = 4;
  constexpr int kCodesPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kCodesPerThread; ++i) {
        const int32_t code = t * kCodesPerThread + i;
        MessageOverrides::Set(code, std::to_string(code));
        MessageOverrides::Find(code == 0 ? 0 : code - 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int32_t code = 0; code < kThreads * kCodesPerThread; ++code) {
    ASSERT_EQ(MessageOverrides::Find(code), std::to_string(code));
  }
}

}  // namespace
}  // namespace kv::filesvc
