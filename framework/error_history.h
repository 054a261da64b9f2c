// ErrorHistory: the in-memory record of the messages the reporter announced.
//
// Records stay in the order they were added. A positive threshold keeps at
// most that many records: trimming before an append removes the oldest
// records until there is room for one more. The history is not locked: the
// error reporter guards it with its critical section and hands out copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "framework/interned_string.h"

namespace kv::framework {

inline constexpr size_t kHistoryTextWidth = 1023;

struct HistoryRecord {
  InternedString category;
  std::string txt;  // at most kHistoryTextWidth characters
  int16_t id = 0;
};

class ErrorHistory {
 public:
  // With a positive threshold, removes the oldest records while there are at
  // least `threshold`; any other threshold removes nothing.
  void Trim(int32_t threshold);
  void Append(HistoryRecord record);
  void Clear() { records_.clear(); }

  std::vector<HistoryRecord> Snapshot() const {
    return std::vector<HistoryRecord>(records_.begin(), records_.end());
  }
  size_t size() const { return records_.size(); }

 private:
  std::deque<HistoryRecord> records_;
};

}  // namespace kv::framework
