// Open-file-description byte-range locks: thin, errno-returning wrappers.
//
// An OFD lock (F_OFD_SETLK) belongs to the open file description, not to the
// process: two descriptions opened by one process conflict with each other,
// and closing one of them leaves the locks of the others alone. All calls here
// are non-blocking. Ranges are [start, start + length) with length > 0 and
// start + length <= 2^63; callers validate them.
#pragma once

#include <cstdint>

namespace kv::platform {

enum class OfdLockType : uint8_t { kShared, kExclusive, kUnlock };

// Takes, converts or releases the lock on the range. Returns 0 or the errno
// value; a conflict with another description's lock is EAGAIN.
int OfdSetLock(int fd, OfdLockType type, uint64_t start, uint64_t length);

// Sets *held to whether a description other than fd's holds a lock, of either
// kind, on any byte of the range. Returns 0 or the errno value.
int OfdHeldByOther(int fd, uint64_t start, uint64_t length, bool* held);

}  // namespace kv::platform
