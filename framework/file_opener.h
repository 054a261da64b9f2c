// FileOpener: the object that performs the physical OPEN and CLOSE of a file
// for its file handlers.
//
// Two kinds. A ThreadFileOpener serves a file of which every thread has its
// own instance: each handler has its own opener, and Open and Close are the
// runtime's OPEN and CLOSE. A SharedFileOpener serves a file that all
// threads share: one per file in the process, found in a process-wide list
// by the file's identity; it counts the logical opens (FILEUSAGECOUNT) under
// its own critical section and opens the file physically for the first and
// closes it for the last. For both, "File Already Open" counts as a
// successful open.
//
// Ownership is shared and counted: USAGE is the number of extra references.
// Release frees the opener when it is 0 and otherwise lowers it; the last
// Release of a shared opener also removes it from the process-wide list.
// AcquireFileOpener picks or creates an opener and the removal runs under
// one process-wide critical section, so threads may share openers freely.
#pragma once

#include <cstdint>
#include <mutex>

#include "filesvc/declarations/declarations.h"

namespace kv::framework {

class FileOpener {
 public:
  explicit FileOpener(filesvc::FileDeclaration& file) : MYFILE(&file) {}
  FileOpener(const FileOpener&) = delete;
  FileOpener& operator=(const FileOpener&) = delete;

  // Operations, in slot order. Open and Close answer a runtime error code.
  virtual int32_t Open(int32_t mode) = 0;
  virtual int32_t Close() = 0;
  virtual void AddReference();
  virtual void Release();

  filesvc::FileDeclaration* MYFILE;
  int32_t USAGE = 0;

 protected:
  virtual ~FileOpener() = default;
};

class ThreadFileOpener final : public FileOpener {
 public:
  using FileOpener::FileOpener;
  int32_t Open(int32_t mode) override;
  int32_t Close() override;
};

class SharedFileOpener final : public FileOpener {
 public:
  using FileOpener::FileOpener;
  int32_t Open(int32_t mode) override;
  int32_t Close() override;
  void Release() override;

  int32_t UsageCount() const;

 private:
  mutable std::mutex CSECT;
  int32_t FILEUSAGECOUNT = 0;
};

// The opener for a handler of `file`: a new ThreadFileOpener when the file
// has an instance per thread (its property 31893), else the file's shared
// opener (its USAGE raised), made and listed when there is none yet.
FileOpener* AcquireFileOpener(filesvc::FileDeclaration& file);

// Number of shared openers in the process-wide list.
size_t SharedOpenerCount();

}  // namespace kv::framework
