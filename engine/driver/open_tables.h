// OpenTables: which tables of which data files this process has open.
//
// A table is open from a successful OPEN (or the open step of CREATE) until
// its instance lets the file go. CREATE replaces a table it finds; doing so
// under another instance that has the table open would pull the table from
// under it (its next writes fail for good, or land in a table that no longer
// exists), so CREATE asks here first and is refused, as a sharing violation
// is, while anyone else in this process has the table open. Each thread's
// copy of a THREAD declaration counts as a user of its own.
//
// Keys are the completed file name and the table number. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace kv::engine {

class OpenTables {
 public:
  static void Opened(const std::string& path, uint32_t table);
  static void Closed(const std::string& path, uint32_t table);
  // How many opens of the table are current.
  static int Users(const std::string& path, uint32_t table);
};

}  // namespace kv::engine
