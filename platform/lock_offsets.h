// Every byte-range lock offset used in the system, in one place.
//
// Byte-range locks are advisory open-file-description locks (platform/file.h).
// Each user of locks owns a disjoint region listed here, so that no two
// protocols can ever take each other's bytes by accident. Offsets are absolute
// byte positions in the operating-system file; most regions lie far beyond the
// end of any real file and so never cover data.
//
//   [0, 1)                       text-line driver: append lock on the first byte
//   [2^31, 2^31 + 1025 + 2^32)   Velmarix lock map
//   [2^62, 2^62 + 5 * 2^16)      share-mode protocol (platform/share_mode.h)
//
// File::Lock refuses any range that reaches kReservedLockFirst, so a data lock
// can never disturb the share-mode protocol.
#pragma once

#include <cstdint>

namespace kv::platform {

// ---------------------------------------------------------------------------
// Text-line driver.

// A shared (deny-none) text file is locked on its first byte for the duration
// of one append, so that appends of several processes do not interleave.
inline constexpr uint64_t kTextAppendLockOffset = 0;
// Length of the append lock: one byte.
inline constexpr uint64_t kTextAppendLockLength = 1;

// ---------------------------------------------------------------------------
// Velmarix lock map. All offsets count from kVmxLockBase (2^31).

// Start of the Velmarix lock map. Locks are advisory, so the map blocks no I/O
// even in a file that grows into it.
inline constexpr uint64_t kVmxLockBase = 0x80000000ull;
// Reader slots: one byte, taken exclusively, held by each process during a
// reading operation; a reader that finds its slot taken moves to the next.
inline constexpr uint64_t kVmxReaderSlotFirst = kVmxLockBase + 0;
// Number of reader slots (bytes 0 to 1022 of the map).
inline constexpr uint64_t kVmxReaderSlotCount = 1023;
// The writer byte: held by the one process that is writing.
inline constexpr uint64_t kVmxWriterByte = kVmxLockBase + 1023;
// The commit lock: one lock over all reader slots together, held from the start
// of commit phase 1 to the end of phase 2, so that no reader runs meanwhile.
inline constexpr uint64_t kVmxCommitLockOffset = kVmxReaderSlotFirst;
// Length of the commit lock: every reader slot.
inline constexpr uint64_t kVmxCommitLockLength = kVmxReaderSlotCount;
// The lock of table or record id N (a 32-bit number) is the single byte at
// kVmxIdLockFirst + N, that is map byte 1024 + N + 1.
inline constexpr uint64_t kVmxIdLockFirst = kVmxLockBase + 1024 + 1;
// The last byte an id lock can take (id 0xFFFFFFFF).
inline constexpr uint64_t kVmxIdLockLast = kVmxIdLockFirst + 0xFFFFFFFFull;

// ---------------------------------------------------------------------------
// Share-mode protocol (platform/share_mode.h). Each mark is a span of bytes so
// that handles which can only take exclusive locks can still hold one byte of
// it each; see share_mode.h for the protocol.

// Start of the region reserved for the platform layer. No data lock may reach it.
inline constexpr uint64_t kReservedLockFirst = 1ull << 62;
// Width of each share-mode mark.
inline constexpr uint64_t kShareMarkSpan = 1ull << 16;
// The gate: held while one open checks and takes its marks, to serialise opens.
inline constexpr uint64_t kShareGateOffset = kReservedLockFirst;
// Mark held by every handle with read access.
inline constexpr uint64_t kShareReadAccessMark = kReservedLockFirst + 1 * kShareMarkSpan;
// Mark held by every handle with write access.
inline constexpr uint64_t kShareWriteAccessMark = kReservedLockFirst + 2 * kShareMarkSpan;
// Mark held by every handle that denies read to others (deny read, deny all).
inline constexpr uint64_t kShareDenyReadMark = kReservedLockFirst + 3 * kShareMarkSpan;
// Mark held by every handle that denies write to others (deny write, deny all).
inline constexpr uint64_t kShareDenyWriteMark = kReservedLockFirst + 4 * kShareMarkSpan;
// End (exclusive) of the share-mode region.
inline constexpr uint64_t kShareRegionEnd = kReservedLockFirst + 5 * kShareMarkSpan;

static_assert(kTextAppendLockOffset + kTextAppendLockLength <= kVmxLockBase);
static_assert(kVmxIdLockLast < kReservedLockFirst);
static_assert(kShareRegionEnd < (1ull << 63));

}  // namespace kv::platform
