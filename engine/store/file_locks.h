// FileLocks: the byte-range locks one PhysicalFile takes on its file.
//
// The page store asks for three kinds of lock and decides itself when each is
// needed: the operation lock of a deny-none file (the writer byte in writer
// mode, one reader slot in read mode), the commit lock (every reader slot at
// once, so that no reader runs while a commit writes) and the writer byte
// alone (a deny-write file repairing a pending area). FileLocks is the
// interface; MakeByteRangeLocks gives the implementation on the lock map of
// platform/lock_offsets.h. Each attempt that fails is written to the running
// operation's trace (lock_trace.h) and waits 1 millisecond; a reader moves on
// to the next slot. Without waiting forever, the third failed attempt gives
// up. The id locks of tables and records (LockId) never wait forever.
//
// The writer byte also tells readers that a writer is at work or waits for
// the commit lock: a deny-none writer holds it through its operation, and a
// commit that finds the commit lock taken holds it (when the file does not
// already) until the commit lock is granted. Readers that keep their slot
// between operations (kept_reader_slot.h) look at it with WriterWaiting.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/store/os_file.h"

namespace kv::engine {

class FileLocks {
 public:
  virtual ~FileLocks() = default;
  virtual bool LockOperation(bool writer, bool wait_forever) = 0;
  virtual void UnlockOperation() = 0;
  virtual bool LockCommit() = 0;  // waits until it is granted
  virtual void UnlockCommit() = 0;
  virtual bool LockWriter() = 0;  // waits until it is granted
  virtual void UnlockWriter() = 0;
  // Whether another handle holds the writer byte (asks, takes nothing).
  virtual bool WriterWaiting() = 0;
  // The lock byte of table or record id `id`: 0, or the operating system's
  // error after three failed attempts.
  virtual int LockId(uint32_t id) = 0;
  virtual void UnlockId(uint32_t id) = 0;
};

// Locks on the file's lock map. A memory-only file's locks always succeed.
std::unique_ptr<FileLocks> MakeByteRangeLocks(OsFile* file);

}  // namespace kv::engine
