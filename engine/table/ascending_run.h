// AscendingRun: whether the entries one key receives arrive in key order.
//
// It remembers the key of the last entry inserted and counts the inserts in
// a row that sorted above the one before (a key of numbers handed out in
// order, of dates or times as they come). Once kSettled of them have, the
// next insert above the last is taken for an append in key order, which
// lets the tree hold the leaves such inserts leave behind compact. It is a
// guess and only a guess: were the next entries to come back below, a leaf
// held compact too early is expanded again, which costs time, never a result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/store/tree_record.h"

namespace kv::engine {

class AscendingRun {
 public:
  static constexpr uint32_t kSettled = 16;

  // Whether an insert of an entry with this key would continue a settled
  // run of inserts in key order (what Note would answer), noting nothing.
  bool Continues(std::span<const uint8_t> key) const {
    return run_ + 1 >= kSettled && !last_.empty() && CompareKeys(key, last_) > 0;
  }
  // Notes the insert of an entry with this key; whether it continues a
  // settled run of inserts in key order.
  bool Note(std::span<const uint8_t> key) {
    const bool above = !last_.empty() && CompareKeys(key, last_) > 0;
    run_ = above ? run_ + 1 : 0;
    last_.assign(key.begin(), key.end());
    return run_ >= kSettled;
  }

 private:
  std::vector<uint8_t> last_;
  uint32_t run_ = 0;
};

}  // namespace kv::engine
