// LogoutList: the files a LogoutFiles without a file list enrols.
//
// One list per thread (ThreadLogoutList). Entries are (priority, file), kept
// in ascending priority; entries of equal priority keep the order in which
// they were put in. A file is in the list at most once: putting it in again
// replaces its entry. The list lives until the thread's next LogoutFiles,
// which empties it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "filesvc/declarations/declarations.h"

namespace kv::filesvc {

struct LogoutEntry {
  int16_t priority = 0;
  FileDeclaration* file = nullptr;
};

class LogoutList {
 public:
  // Puts the file in with this priority, replacing an existing entry.
  void Put(FileDeclaration* file, int16_t priority);
  // Takes the file out; false when it was not there.
  bool Remove(const FileDeclaration* file);
  // The file's priority, or nothing when it is not in the list.
  std::optional<int16_t> PriorityOf(const FileDeclaration* file) const;
  const std::vector<LogoutEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  void Clear() { entries_.clear(); }

 private:
  std::vector<LogoutEntry> entries_;
};

// The calling thread's list; created empty at its first use.
LogoutList& ThreadLogoutList();

}  // namespace kv::filesvc
