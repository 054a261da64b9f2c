/*
 * Keeps entries in insertion order and searches them from the back, so the newest entry of an
 * identifier is found first.
 */
#include "framework/error_table.h"

namespace kv::framework {

namespace {

bool SameId(const ErrorEntry& entry, uint16_t id) {
  // The cast folds a stored -1 to 65535, so both spellings match.
  return static_cast<uint16_t>(entry.id) == id;
}

}  // namespace

const ErrorEntry* ErrorTable::FindNewest(uint16_t id) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (SameId(*it, id)) return &*it;
  }
  return nullptr;
}

ErrorEntry* ErrorTable::FindNewest(uint16_t id) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (SameId(*it, id)) return &*it;
  }
  return nullptr;
}

bool ErrorTable::RemoveNewest(uint16_t id) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (SameId(*it, id)) {
      // A reverse iterator's `base()` lies one element further on, so stepping first makes it name
      // the matched entry.
      entries_.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

}  // namespace kv::framework
