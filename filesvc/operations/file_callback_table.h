// FileCallbackTable: the process's registry of file callbacks.
//
// One table for the process, keyed by file declaration, guarded by one lock
// for every lookup, insertion and deletion, with a one-entry cache of the
// element found last. Each element holds the callbacks of one file in
// registration order; a callback is listed at most once per file. Lookups
// hand out a copy of the list, so callbacks are always called outside the
// lock. A file's element exists exactly while it has callbacks. While no file
// has any, a lookup answers without the lock.
//
// SetFileCallback is the public way in:
//   adding   - if the callback is not yet listed, it is appended and its
//              AfterOperation is called with kOpInternal100 and a fresh block whose
//              FILE is the file;
//   removing - if the callback is listed, its BeforeOperation is called with
//              kOpInternal100, and only a true answer removes it; the element goes
//              when its list becomes empty.
// Adding a listed callback again, removing one that is not listed, and a
// null callback do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/file_callback.h"

namespace kv::filesvc {

class FileCallbackTable {
 public:
  static FileCallbackTable& Instance();

  // The callbacks registered for `file`, in registration order.
  std::vector<FileCallback*> Find(const FileDeclaration* file);
  bool Contains(const FileDeclaration* file, const FileCallback* callback);
  // Appends; false when it was already listed.
  bool Add(FileDeclaration* file, FileCallback* callback);
  // Removes; false when it was not listed.
  bool Remove(const FileDeclaration* file, const FileCallback* callback);
  // Drops the element of a declaration that is about to be freed, without
  // asking its callbacks, so that a later declaration at the same address
  // does not inherit them.
  void ForgetFile(const FileDeclaration* file);
  // Number of files that have callbacks.
  size_t FileCount();

 private:
  FileCallbackTable();
  struct Impl;
  Impl* impl_;  // lives for the whole process
};

void SetFileCallback(FileDeclaration& file, FileCallback* callback, bool remove);

}  // namespace kv::filesvc
