// SimulatedDisk: an in-memory disk for crash and failure tests.
//
// A SimulatedDisk holds the bytes of one file and hands out any number of
// BlockDevice handles on it. Handles see every completed write at once, like
// processes sharing the operating system's cache, and their byte-range locks
// conflict with each other like open-file-description locks: the locks of one
// handle never conflict with themselves and end when the handle is destroyed.
//
// Every successful write, set-end and flush is appended to a journal, in
// order. The journal lets a test rebuild the disk after any prefix of it and,
// for a crash at any point, the disks that a power failure could leave:
//   - the process-kill disk, on which every completed write arrived;
//   - the disk on which everything since the last completed flush was lost;
//   - for each unflushed write, the disk on which that one write was lost,
//     and, when it spans several 512-byte sectors, two on which it was torn
//     (only its first half, or only its second half, of sectors arrived);
//     for each unflushed set-end, the disk on which it was lost;
//   - a seeded random sample of further disks, each unflushed write kept,
//     lost or torn at sector granularity and the writes between two set-ends
//     reordered.
// Writes and set-ends before the last completed flush are durable in every
// image. A write that arrived only in part still extends the file to its end
// (the size reached the disk, some data did not); those bytes keep what they
// held before, zero beyond the old end.
//
// Failures can be injected: the n-th write, read or flush from now (counted
// over all handles) fails with a chosen operating-system error, or the n-th
// write stops after a given number of bytes (a short write: the bytes before
// it arrive and are journaled, and the call fails with last-error 0). A failed
// call is not journaled. The disk holds at most kCapacity bytes; a write or
// set-end beyond fails with disk full (39).
//
// All methods are safe to call from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/store/block_device.h"

namespace kv::engine {

class SimulatedDisk : public std::enable_shared_from_this<SimulatedDisk> {
 public:
  static constexpr size_t kSectorBytes = 512;
  static constexpr uint64_t kCapacity = uint64_t{1} << 28;

  enum class OpKind : uint8_t { kWrite, kSetEnd, kFlush };

  // One journal entry. kWrite: `data` written at `offset`; kSetEnd: the file
  // length became `offset`; kFlush: every earlier entry became durable.
  struct Op {
    OpKind kind = OpKind::kFlush;
    uint64_t offset = 0;
    std::vector<uint8_t> data;
  };

  // One disk a crash could leave, with a label saying how it came about.
  struct CrashImage {
    std::string label;
    std::vector<uint8_t> bytes;
  };

  // A disk whose file holds `initial` (durable, as if just flushed).
  static std::shared_ptr<SimulatedDisk> Create(std::vector<uint8_t> initial = {});

  // A new handle; it keeps the disk alive.
  std::unique_ptr<BlockDevice> OpenHandle();

  // Journal.
  size_t op_count() const;
  Op op(size_t index) const;

  // The file as every handle sees it now.
  std::vector<uint8_t> Image() const;
  // The file after the first `ops` journal entries (all of them when larger).
  std::vector<uint8_t> ImageAfter(size_t ops) const;

  // The distinct disks a power failure right after the first `ops` journal
  // entries could leave, the process-kill disk first. The random part is
  // `random_samples` disks drawn from `seed`; the same arguments always give
  // the same images.
  std::vector<CrashImage> CrashImages(size_t ops, uint32_t seed, int random_samples) const;

  // Failure injection; nth = 1 is the next such call on any handle, 0 arms
  // nothing. FailWrite, FailRead and FailFlush make that call fail with
  // os_error as the last-error value (0 is taken as write fault 29 or read
  // fault 30) and change nothing. ShortWrite lets that write store only its
  // first bytes_written bytes and fail with last-error 0. A failed flush makes
  // nothing durable. ClearFailures disarms everything still pending.
  void FailWrite(size_t nth, uint32_t os_error);
  void ShortWrite(size_t nth, size_t bytes_written);
  void FailRead(size_t nth, uint32_t os_error);
  void FailFlush(size_t nth, uint32_t os_error);
  void ClearFailures();

  // Needs Create.
  SimulatedDisk(const SimulatedDisk&) = delete;
  SimulatedDisk& operator=(const SimulatedDisk&) = delete;

 private:
  class Handle;
  friend class Handle;

  enum class CallKind : uint8_t { kWrite, kRead, kFlush };
  struct InjectedFailure {
    CallKind call;
    uint64_t at;          // the call number that fails
    uint32_t os_error;    // 0 for a short write
    size_t bytes_written; // short write: bytes that arrive
  };
  struct LockRange {
    uint64_t handle;
    uint64_t start;
    uint64_t end;  // exclusive
    platform::LockKind kind;
  };

  explicit SimulatedDisk(std::vector<uint8_t> initial);

  // Handle calls. Each returns false with the last-error value set.
  bool HandleRead(uint64_t offset, void* buffer, size_t len, size_t* bytes_read);
  bool HandleWrite(uint64_t offset, const void* buffer, size_t len);
  bool HandleFlush();
  bool HandleSetEnd(uint64_t size);
  bool HandleSize(uint64_t* size);
  bool HandleLock(uint64_t handle, uint64_t offset, uint64_t length, platform::LockKind kind);
  bool HandleUnlock(uint64_t handle, uint64_t offset, uint64_t length);
  void HandleClosed(uint64_t handle);

  // Takes the injected failure for the next call of `kind`, if one is due.
  const InjectedFailure* TakeFailure(CallKind kind, InjectedFailure* storage);
  void Arm(CallKind call, size_t nth, uint32_t os_error, size_t bytes_written);
  void RemoveOwnLocks(uint64_t handle, uint64_t start, uint64_t end);
  std::vector<uint8_t> ReplayLocked(size_t ops) const;

  mutable std::mutex mutex_;
  std::vector<uint8_t> initial_;
  std::vector<uint8_t> current_;
  std::vector<Op> journal_;
  std::vector<InjectedFailure> failures_;
  uint64_t calls_[3] = {0, 0, 0};  // by CallKind
  std::vector<LockRange> locks_;
  uint64_t next_handle_ = 1;
};

}  // namespace kv::engine
