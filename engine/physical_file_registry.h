// PhysicalFileRegistry: the one PhysicalFile of each data file in this process.
//
// Every table instance of a process that opens a file by the same normalised
// name shares one PhysicalFile: one page cache, one header and one set of
// byte-range locks, so that two tables of one file (or two threads' copies of
// one declaration) never hold diverging copies of its pages. Entries are
// use-counted; the last Release closes the file.
//
// Guarantees:
//   - Acquire of a name already open returns the same PhysicalFile; a file
//     open for reading only is not given to a request that writes (5).
//   - Release with `discard` drops every change the file holds that is not
//     committed, so a damaged table never writes what it had cached.
//   - The registry is serialised by the driver's process-wide lock; it takes
//     no lock of its own beyond a mutex for its map.
// The protocol between processes (reader and writer registration, change
// detection on reuse) is the page store's header check for now.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/physical_file.h"

namespace kv::engine {

class PhysicalFileRegistry {
 public:
  // The registry of this process (never destroyed).
  static PhysicalFileRegistry& Process();

  // The file of `name` (a normalised name), opened with `open_mode` when it
  // is not open yet. Returns 0 and the file, or the open's error.
  int Acquire(const std::string& name, uint32_t open_mode, std::string_view owner,
              PhysicalFile** out);
  // One user less; the last closes the file (without committing: the caller
  // commits first). With `discard` the uncommitted changes are dropped.
  void Release(PhysicalFile* file, bool discard);

  // How many users the file of `name` has (0 when it is not open).
  int Users(const std::string& name) const;

 private:
  struct Entry {
    std::unique_ptr<PhysicalFile> file;
    int users = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Entry> files_;
};

}  // namespace kv::engine
