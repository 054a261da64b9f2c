/*
 * Checks when a sequence of inserted keys counts as appending in key order. Each test builds a
 * list of keys and feeds it to one fresh run, whose state carries from key to key, then compares
 * the answers by insert position. Covered are a plain ascending run, a run broken once, and
 * scattered keys.
 */
#include "engine/table/ascending_run.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace kv::engine {
namespace {

// The view borrows the string's bytes, so the string must outlive its use.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Feeds the keys in turn; the answers Note gave.
std::vector<bool> Answers(const std::vector<std::string>& keys) {
  AscendingRun run;
  std::vector<bool> answers;
  for (const std::string& k : keys) answers.push_back(run.Note(Bytes(k)));
  return answers;
}

std::vector<std::string> Ascending(int from, int count) {
  std::vector<std::string> keys;
  char text[16];
  for (int i = from; i < from + count; ++i) {
    // Zero padding makes byte order agree with number order; unpadded, K10 would sort below K9.
    std::snprintf(text, sizeof text, "K%06d", i);
    keys.push_back(text);
  }
  return keys;
}

TEST(AscendingRunTest, AnAppendIsTakenOnlyAfterASettledRunOfInsertsInKeyOrder) {
  const std::vector<bool> answers = Answers(Ascending(0, 40));
  // The first key has nothing before it; each later one is the n-th in a row above.
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], i >= AscendingRun::kSettled) << "insert " << i;
  }
}

TEST(AscendingRunTest, AnInsertNotAboveTheLastStartsTheRunAgain) {
  const struct {
    const char* name;
    std::string breaker;  // inserted after a settled run of K000000..K000029
  } cases[] = {
      {"below", "K000010"},
      {"equal", "K000029"},
      {"a prefix of the last", "K00002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys = Ascending(0, 30);
    keys.push_back(c.breaker);
    const std::vector<std::string> after = Ascending(30, AscendingRun::kSettled + 1);
    keys.insert(keys.end(), after.begin(), after.end());
    const std::vector<bool> answers = Answers(keys);
    EXPECT_TRUE(answers[29]);
    EXPECT_FALSE(answers[30]) << "the insert that broke the run";
    // The breaker resets the count to 0, so inserts 31 to 45 bring it to 1 through 15, still
    // unsettled; insert 46 reaches 16.
    for (size_t i = 31; i < 31 + AscendingRun::kSettled - 1; ++i) EXPECT_FALSE(answers[i]) << i;
    EXPECT_TRUE(answers.back()) << "settled again";
  }
}

TEST(AscendingRunTest, KeysInNoOrderAreNeverTakenForAppends) {
  std::vector<std::string> keys;
  unsigned state = 7;
  for (int i = 0; i < 5000; ++i) {
    // Unsigned wraparound and the fixed seed give the same keys on each run.
    state = state * 1103515245u + 12345u;
    keys.push_back("K" + std::to_string((state >> 8) % 1000000));
  }
  for (bool answer : Answers(keys)) EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace kv::engine
