// ErrorEntry and ErrorTable: the error reporter's table of titled, leveled
// messages.
//
// An entry names its message and title by reference: whoever adds an entry
// keeps the texts alive as long as the entry exists. Entries stay in the order
// in which they were added; a lookup takes the newest entry of an identifier,
// so a later entry overrides an earlier one, and removing the newest makes the
// older one visible again. The table itself is not locked: the error reporter
// guards it with its critical section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/interned_string.h"

namespace kv::framework {

// The level of an entry: what the presentation does with it. Stored as the
// entry's byte, so it converts to and from uint8_t.
enum ErrorLevel : uint8_t {
  kLevelBenign = 0,   // nothing shown; raising returns 0
  kLevelUser = 1,     // a yes/no question
  kLevelProgram = 2,  // a program fault, handled as Fatal
  kLevelFatal = 3,    // shown, then the program ends
  kLevelCancel = 4,   // handled as User
  kLevelNotify = 5,   // shown with OK; raising returns 5
};

struct ErrorEntry {
  int32_t id = 0;  // holds an unsigned 16-bit identifier
  std::string_view message;  // referenced, not copied
  std::string_view title;    // referenced, not copied
  uint8_t fatality = kLevelBenign;
  InternedString category;  // empty: the reporter's default category applies
};

class ErrorTable {
 public:
  void Add(const ErrorEntry& entry) { entries_.push_back(entry); }

  // The newest entry whose identifier equals `id` as an unsigned 16-bit
  // number, or nullptr.
  const ErrorEntry* FindNewest(uint16_t id) const;
  ErrorEntry* FindNewest(uint16_t id);

  // Removes the newest entry of `id`; false when there is none.
  bool RemoveNewest(uint16_t id);

  size_t size() const { return entries_.size(); }
  const std::vector<ErrorEntry>& entries() const { return entries_; }

 private:
  std::vector<ErrorEntry> entries_;
};

}  // namespace kv::framework
