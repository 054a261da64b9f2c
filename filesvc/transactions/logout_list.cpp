/*
 * Keeps a thread's files in a vector sorted by priority and finds them by a linear search on the
 * file pointer; Put drops the old entry before it looks for the new place.
 */
#include "filesvc/transactions/logout_list.h"

#include <algorithm>

namespace kv::filesvc {

void LogoutList::Put(FileDeclaration* file, int16_t priority) {
  // An unchanged priority still moves the file behind its equals: A, B at 2, then A again, gives
  // B, A.
  Remove(file);
  // After every entry of the same or a lower priority.
  auto at = std::upper_bound(entries_.begin(), entries_.end(), priority,
                             [](int16_t p, const LogoutEntry& e) { return p < e.priority; });
  entries_.insert(at, LogoutEntry{priority, file});
}

bool LogoutList::Remove(const FileDeclaration* file) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const LogoutEntry& e) { return e.file == file; });
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

std::optional<int16_t> LogoutList::PriorityOf(const FileDeclaration* file) const {
  for (const LogoutEntry& entry : entries_) {
    if (entry.file == file) return entry.priority;
  }
  return std::nullopt;
}

LogoutList& ThreadLogoutList() {
  thread_local LogoutList list;
  return list;
}

}  // namespace kv::filesvc
