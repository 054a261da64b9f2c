// PhysicalFileRegistry: the one PhysicalFile of each data file in a scope.
//
// Every table instance that opens a file by the same normalised name in one
// scope shares one PhysicalFile: one page cache, one header and one set of
// byte-range locks, so that two tables of one file (or two threads' copies of
// one declaration) never hold diverging copies of its pages. There are two
// kinds of scope: the process, for files without the THREAD attribute, and
// each thread, for the THREAD copies that thread works on. Entries are
// use-counted; the last release commits and closes the file.
//
// Guarantees:
//   - Acquire of a name already open in the scope returns the same
//     PhysicalFile. When it asks for another access code, the file is opened
//     again with the combination of both (CombinedOpenMode); the sharing
//     flags of the first open stay.
//   - Release with `discard` drops every change the file holds that is not
//     committed, so a damaged table never writes what it had cached. Without
//     it the last release commits first; a release that is not the last
//     returns the file to read mode (committing unless it is enlisted in a
//     transaction), which releases its operation lock.
//   - A thread's registry commits and closes what is left in it when the
//     thread ends; the thread's file copies, destroyed after that, still find
//     their entries and release them, and the last release frees the registry.
//     The process's registry is closed the same way at the process's normal
//     end, by the driver (process_end.h), which can keep other threads out.
//     A fault in either is a fatal runtime error (outside_operation.h).
//   - Names are compared by the file they name: made absolute and with "."
//     and ".." taken out, so that two spellings of one file ("./PEOPLE" and
//     "PEOPLE" in the current directory) share one PhysicalFile. Otherwise
//     names are compared exactly: file names are case-sensitive here, and two
//     names that differ only in case are two files.
//   - The registries are serialised by the driver's process-wide lock; each
//     also guards its map with a mutex of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/store/physical_file.h"

namespace kv::engine {

// The access code that serves both `a` and `b`: read/write unless both ask
// the same access; the share bits unchanged when equal, the other's when one
// of them is deny none, otherwise deny all.
uint32_t CombinedOpenMode(uint32_t a, uint32_t b);

class PhysicalFileRegistry {
 public:
  PhysicalFileRegistry() = default;
  ~PhysicalFileRegistry();  // closes what is left, committing it first
  PhysicalFileRegistry(const PhysicalFileRegistry&) = delete;
  PhysicalFileRegistry& operator=(const PhysicalFileRegistry&) = delete;

  // The registry of this process (never destroyed).
  static PhysicalFileRegistry& Process();
  // The registry of the calling thread, made at its first use.
  static PhysicalFileRegistry& Thread();
  static PhysicalFileRegistry& For(bool thread_scope) {
    return thread_scope ? Thread() : Process();
  }

  // The file of `name` (a normalised name), opened with `open_mode` when it
  // is not open yet. Returns 0 and the file, or the open's error.
  int Acquire(const std::string& name, uint32_t open_mode, std::string_view owner,
              PhysicalFile** out);
  // One user less (see the header comment). Returns the commit's error of a
  // last release, else 0.
  int Release(PhysicalFile* file, bool discard);

  // How many users the file of `name` has (0 when it is not open).
  int Users(const std::string& name) const;
  // How many files are open in the registry.
  size_t size() const;

  // The end of the registry's thread (or process): commits and closes every
  // file, whose entries stay until their users release them. True when none
  // is left. May raise EngineFault: callers run it outside an operation
  // through RunOutsideOperation.
  bool CloseAll();
  bool ended() const { return ended_; }

 private:
  struct Entry {
    std::unique_ptr<PhysicalFile> file;
    int users = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Entry> files_;
  bool ended_ = false;
};

// The engine's names for the registry's two operations.
inline int AcquirePhysicalFile(const std::string& name, std::string_view owner,
                               uint32_t open_mode, bool thread_scope, PhysicalFile** out) {
  return PhysicalFileRegistry::For(thread_scope).Acquire(name, open_mode, owner, out);
}
// A thread's registry ends with the last release after the thread's end.
int ReleasePhysicalFile(PhysicalFile* file, bool thread_scope, bool discard = false);

}  // namespace kv::engine
