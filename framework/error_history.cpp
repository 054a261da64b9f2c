/*
 * Bounds the message history in two ways: Trim drops the oldest records and Append shortens long
 * texts. Append never trims, so the caller must call Trim first.
 */
#include "framework/error_history.h"

#include <utility>

namespace kv::framework {

void ErrorHistory::Trim(int32_t threshold) {
  if (threshold <= 0) return;
  // The threshold is positive here, so the cast cannot wrap.
  while (!records_.empty() && records_.size() >= static_cast<size_t>(threshold)) {
    records_.pop_front();
  }
}

void ErrorHistory::Append(HistoryRecord record) {
  if (record.txt.size() > kHistoryTextWidth) record.txt.resize(kHistoryTextWidth);
  records_.push_back(std::move(record));
}

}  // namespace kv::framework
