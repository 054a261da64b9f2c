/*
 * Keeps one file's bytes in memory and records each change in a journal, from which it works out
 * the disks a crash could leave. A successful change made through a handle goes through ApplyOp
 * into current_ and is then appended to journal_, so replaying the journal over initial_ gives
 * current_ again. CrashImages replays the entries up to the last flush and varies those after it.
 * Handles share this state under one mutex; helpers that touch it without locking rely on their
 * caller holding it. Byte-range locks sit apart in locks_ and are keyed by handle id.
 */
#include "engine/testing/simulated_disk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/portable_random.h"
#include "platform/lock_offsets.h"
#include "platform/os_error.h"

namespace kv::engine {

namespace {

using Bytes = std::vector<uint8_t>;

// Growing fills with zeros and shrinking drops the tail, so bytes cut off do not come back when
// the file grows again.
void ApplySetEnd(Bytes* image, uint64_t size) { image->resize(static_cast<size_t>(size)); }

void ApplyBytes(Bytes* image, uint64_t offset, const uint8_t* data, size_t len) {
  // Must come before the resize: an empty write beyond the end leaves the length as it was.
  if (len == 0) return;
  const size_t end = static_cast<size_t>(offset) + len;
  // The gap before the write becomes zero: 4 bytes at offset 20 of a 10-byte image give 24 bytes,
  // with 10 to 19 zero.
  if (image->size() < end) image->resize(end);
  std::memcpy(image->data() + offset, data, len);
}

// Counts the sectors a write touches, even partly: 20 bytes at offset 500 end at byte 519 and
// touch sectors 0 and 1, so 2. The empty case returns first because the last byte is found by
// subtracting 1.
size_t SectorCount(const SimulatedDisk::Op& op) {
  if (op.data.empty()) return 0;
  const uint64_t first = op.offset / SimulatedDisk::kSectorBytes;
  const uint64_t last = (op.offset + op.data.size() - 1) / SimulatedDisk::kSectorBytes;
  return static_cast<size_t>(last - first + 1);
}

// Applies the part of a write that falls into its sector `index` (counted
// from the write's first sector).
void ApplySector(Bytes* image, const SimulatedDisk::Op& op, size_t index) {
  const uint64_t sector = op.offset / SimulatedDisk::kSectorBytes + index;
  // Clips the sector to the write. For 20 bytes at offset 500, index 0 covers 500 to 511 and index
  // 1 covers 512 to 519, taken from byte 12 of the data.
  const uint64_t lo = std::max<uint64_t>(op.offset, sector * SimulatedDisk::kSectorBytes);
  const uint64_t hi = std::min<uint64_t>(op.offset + op.data.size(),
                                         (sector + 1) * SimulatedDisk::kSectorBytes);
  ApplyBytes(image, lo, op.data.data() + (lo - op.offset), static_cast<size_t>(hi - lo));
}

// A write that arrived in part: the file reaches the write's end, and only
// the sectors marked in `arrived` carry the new bytes.
void ApplyTorn(Bytes* image, const SimulatedDisk::Op& op, const std::vector<bool>& arrived) {
  const size_t end = static_cast<size_t>(op.offset + op.data.size());
  // Done before any sector is applied, so the length reaches the write's end even if its last
  // sector did not arrive.
  if (image->size() < end) image->resize(end);
  for (size_t i = 0; i < arrived.size(); ++i) {
    if (arrived[i]) ApplySector(image, op, i);
  }
}

void ApplyOp(Bytes* image, const SimulatedDisk::Op& op) {
  switch (op.kind) {
    case SimulatedDisk::OpKind::kWrite:
      ApplyBytes(image, op.offset, op.data.data(), op.data.size());
      break;
    case SimulatedDisk::OpKind::kSetEnd:
      ApplySetEnd(image, op.offset);
      break;
    // A flush changes no bytes; its place in the journal is what CrashImages looks for.
    case SimulatedDisk::OpKind::kFlush:
      break;
  }
}

// FNV-1a over the bytes with the length mixed in. Equal values do not prove equal images, so
// ImageSet::Add compares the bytes as well.
uint64_t Fingerprint(const Bytes& image) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : image) h = (h ^ b) * 1099511628211ull;
  return h ^ image.size();
}

using Random = platform::PortableRandom;

// Collects distinct crash images.
class ImageSet {
 public:
  // The first label given to an image is the one kept, so the order of the Add calls decides how a
  // duplicate is described. fingerprints_[i] belongs to images_[i]; the two vectors must grow
  // together.
  void Add(std::string label, Bytes bytes) {
    const uint64_t fp = Fingerprint(bytes);
    for (size_t i = 0; i < images_.size(); ++i) {
      if (fingerprints_[i] == fp && images_[i].bytes == bytes) return;
    }
    fingerprints_.push_back(fp);
    images_.push_back({std::move(label), std::move(bytes)});
  }
  // Moves the images out but leaves the fingerprints, so this has to be the last call on the set.
  std::vector<SimulatedDisk::CrashImage> Take() { return std::move(images_); }

 private:
  std::vector<uint64_t> fingerprints_;
  std::vector<SimulatedDisk::CrashImage> images_;
};

std::string RangeText(size_t first, size_t last) {
  return first == last ? std::to_string(first)
                       : std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles.

class SimulatedDisk::Handle final : public BlockDevice {
 public:
  Handle(std::shared_ptr<SimulatedDisk> disk, uint64_t id) : disk_(std::move(disk)), id_(id) {}
  // The body runs before disk_ is released, so the disk still exists here even when this handle is
  // its last owner.
  ~Handle() override { disk_->HandleClosed(id_); }

  bool Read(uint64_t offset, void* buffer, size_t len, size_t* bytes_read) override {
    return disk_->HandleRead(offset, buffer, len, bytes_read);
  }
  bool Write(uint64_t offset, const void* buffer, size_t len) override {
    return disk_->HandleWrite(offset, buffer, len);
  }
  bool Flush() override { return disk_->HandleFlush(); }
  bool SetEnd(uint64_t size) override { return disk_->HandleSetEnd(size); }
  bool Size(uint64_t* size) override { return disk_->HandleSize(size); }
  // Only lock calls pass the id. Reads and writes do not consult locks_, so a lock holds off other
  // locks, not I/O.
  bool Lock(uint64_t offset, uint64_t length, platform::LockKind kind) override {
    return disk_->HandleLock(id_, offset, length, kind);
  }
  bool Unlock(uint64_t offset, uint64_t length) override {
    return disk_->HandleUnlock(id_, offset, length);
  }

 private:
  std::shared_ptr<SimulatedDisk> disk_;
  uint64_t id_;
};

// current_ copies initial_, not the moved-from parameter, which relies on initial_ being declared
// first in the class.
SimulatedDisk::SimulatedDisk(std::vector<uint8_t> initial)
    : initial_(std::move(initial)), current_(initial_) {}

std::shared_ptr<SimulatedDisk> SimulatedDisk::Create(std::vector<uint8_t> initial) {
  // The constructor is private, so std::make_shared cannot reach it. Shared ownership is required
  // because OpenHandle calls shared_from_this.
  return std::shared_ptr<SimulatedDisk>(new SimulatedDisk(std::move(initial)));
}

std::unique_ptr<BlockDevice> SimulatedDisk::OpenHandle() {
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids are not reused, so a new handle cannot inherit the locks of an earlier one.
    id = next_handle_++;
  }
  return std::make_unique<Handle>(shared_from_this(), id);
}

// ---------------------------------------------------------------------------
// I/O.

const SimulatedDisk::InjectedFailure* SimulatedDisk::TakeFailure(CallKind kind,
                                                                 InjectedFailure* storage) {
  // Needs mutex_ held. The call is counted before anything else is checked, so calls that go on to
  // fail count too.
  const uint64_t call = ++calls_[static_cast<int>(kind)];
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->call == kind && it->at == call) {
      *storage = *it;
      // Each failure fires once. The entry is copied to the caller's storage first because erasing
      // it invalidates the iterator.
      failures_.erase(it);
      return storage;
    }
  }
  return nullptr;
}

bool SimulatedDisk::HandleRead(uint64_t offset, void* buffer, size_t len, size_t* bytes_read) {
  std::lock_guard<std::mutex> lock(mutex_);
  *bytes_read = 0;
  InjectedFailure f;
  if (TakeFailure(CallKind::kRead, &f) != nullptr) {
    platform::SetLastOsError(f.os_error);
    return false;
  }
  if (offset > INT64_MAX) {
    platform::SetLastOsError(platform::kOsInvalidParameter);
    return false;
  }
  // A read at or past the end succeeds with 0 bytes, and one that crosses it is cut: offset 8,
  // length 4 in a 10-byte file gives 2. The test also keeps the subtraction below from wrapping.
  if (offset < current_.size() && len > 0) {
    const size_t n = std::min<uint64_t>(len, current_.size() - offset);
    std::memcpy(buffer, current_.data() + offset, n);
    *bytes_read = n;
  }
  return true;
}

bool SimulatedDisk::HandleWrite(uint64_t offset, const void* buffer, size_t len) {
  std::lock_guard<std::mutex> lock(mutex_);
  InjectedFailure f;
  const InjectedFailure* failure = TakeFailure(CallKind::kWrite, &f);
  // An os_error of 0 marks a short write, which carries on below; any other value fails here with
  // nothing stored.
  if (failure != nullptr && failure->os_error != 0) {
    platform::SetLastOsError(failure->os_error);
    return false;
  }
  // Compared by subtraction so that offset + len cannot overflow; the first test keeps the
  // subtraction valid.
  if (offset > kCapacity || len > kCapacity - offset) {
    platform::SetLastOsError(platform::kOsHandleDiskFull);
    return false;
  }
  // A short write armed with at least len bytes stores everything and still reports failure.
  const size_t arrive = failure != nullptr ? std::min(len, failure->bytes_written) : len;
  // A write of no bytes succeeds without a journal entry, so op_count does not move.
  if (arrive > 0) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Op op{OpKind::kWrite, offset, std::vector<uint8_t>(bytes, bytes + arrive)};
    // Apply before the move below, which takes the data out of op.
    ApplyOp(&current_, op);
    journal_.push_back(std::move(op));
  }
  if (failure != nullptr) {
    platform::SetLastOsError(platform::kOsSuccess);  // stopped early, no reason given
    return false;
  }
  return true;
}

bool SimulatedDisk::HandleFlush() {
  std::lock_guard<std::mutex> lock(mutex_);
  InjectedFailure f;
  // A failed flush leaves no journal entry, so CrashImages still treats the writes before it as
  // unflushed.
  if (TakeFailure(CallKind::kFlush, &f) != nullptr) {
    platform::SetLastOsError(f.os_error);
    return false;
  }
  journal_.push_back(Op{OpKind::kFlush, 0, {}});
  return true;
}

bool SimulatedDisk::HandleSetEnd(uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set-ends are not counted or failed by injection; capacity is their only limit, and a size of
  // exactly kCapacity is allowed.
  if (size > kCapacity) {
    platform::SetLastOsError(platform::kOsHandleDiskFull);
    return false;
  }
  Op op{OpKind::kSetEnd, size, {}};
  ApplyOp(&current_, op);
  journal_.push_back(std::move(op));
  return true;
}

bool SimulatedDisk::HandleSize(uint64_t* size) {
  std::lock_guard<std::mutex> lock(mutex_);
  *size = current_.size();
  return true;
}

// ---------------------------------------------------------------------------
// Locks: per-handle ranges, conflicting across handles only.

void SimulatedDisk::RemoveOwnLocks(uint64_t handle, uint64_t start, uint64_t end) {
  // Needs mutex_ held. Removing 40 to 60 from a lock on 0 to 100 leaves 0 to 40 and 60 to 100,
  // both of the old kind. A handle's own ranges do not overlap, so at most one is split and the
  // list grows by at most one.
  std::vector<LockRange> kept;
  kept.reserve(locks_.size() + 1);
  for (const LockRange& r : locks_) {
    if (r.handle != handle || r.end <= start || r.start >= end) {
      kept.push_back(r);
      continue;
    }
    if (r.start < start) kept.push_back({r.handle, r.start, start, r.kind});
    if (r.end > end) kept.push_back({r.handle, end, r.end, r.kind});
  }
  locks_ = std::move(kept);
}

bool SimulatedDisk::HandleLock(uint64_t handle, uint64_t offset, uint64_t length,
                               platform::LockKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refuses empty ranges and those reaching into the reserved area. The subtraction avoids
  // overflow, so end below is at most kReservedLockFirst.
  if (length == 0 || offset >= platform::kReservedLockFirst ||
      length > platform::kReservedLockFirst - offset) {
    platform::SetLastOsError(platform::kOsInvalidParameter);
    return false;
  }
  const uint64_t end = offset + length;
  // All conflicts are checked before anything changes, so a refused request leaves the handle's
  // existing locks intact. It fails at once and does not wait.
  for (const LockRange& r : locks_) {
    // Ends are exclusive, so ranges that merely touch do not conflict.
    if (r.handle == handle || r.end <= offset || r.start >= end) continue;
    if (kind == platform::LockKind::kExclusive || r.kind == platform::LockKind::kExclusive) {
      platform::SetLastOsError(platform::kOsLockViolation);
      return false;
    }
  }
  // Like POSIX locks, a new lock replaces the handle's own locks on its range.
  RemoveOwnLocks(handle, offset, end);
  locks_.push_back({handle, offset, end, kind});
  return true;
}

bool SimulatedDisk::HandleUnlock(uint64_t handle, uint64_t offset, uint64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (length == 0 || offset >= platform::kReservedLockFirst ||
      length > platform::kReservedLockFirst - offset) {
    platform::SetLastOsError(platform::kOsInvalidParameter);
    return false;
  }
  // Succeeds even if the handle holds nothing there, and may release just part of a lock.
  RemoveOwnLocks(handle, offset, offset + length);
  return true;
}

void SimulatedDisk::HandleClosed(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(locks_, [handle](const LockRange& r) { return r.handle == handle; });
}

// ---------------------------------------------------------------------------
// Failure injection.

void SimulatedDisk::Arm(CallKind call, size_t nth, uint32_t os_error, size_t bytes_written) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nth == 0) return;
  // Stored as an absolute call number: after 4 writes, nth = 2 gives 6, so write 5 passes and
  // write 6 fails.
  failures_.push_back({call, calls_[static_cast<int>(call)] + nth, os_error, bytes_written});
}

void SimulatedDisk::FailWrite(size_t nth, uint32_t os_error) {
  // 0 has to be replaced here, since HandleWrite would take it for a short write.
  Arm(CallKind::kWrite, nth, os_error == 0 ? platform::kOsWriteFault : os_error, 0);
}

void SimulatedDisk::ShortWrite(size_t nth, size_t bytes_written) {
  Arm(CallKind::kWrite, nth, 0, bytes_written);
}

void SimulatedDisk::FailRead(size_t nth, uint32_t os_error) {
  Arm(CallKind::kRead, nth, os_error == 0 ? platform::kOsReadFault : os_error, 0);
}

void SimulatedDisk::FailFlush(size_t nth, uint32_t os_error) {
  Arm(CallKind::kFlush, nth, os_error == 0 ? platform::kOsWriteFault : os_error, 0);
}

void SimulatedDisk::ClearFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The call counters keep running; a later Arm counts on from their current values.
  failures_.clear();
}

// ---------------------------------------------------------------------------
// Journal and crash images.

size_t SimulatedDisk::op_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return journal_.size();
}

SimulatedDisk::Op SimulatedDisk::op(size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An index past the end gives a default Op, which looks like a flush. The entry is copied
  // because the journal may grow once the mutex is released.
  return index < journal_.size() ? journal_[index] : Op{};
}

std::vector<uint8_t> SimulatedDisk::Image() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

// Needs mutex_ held; it does not lock because CrashImages already holds the mutex, which is not
// recursive.
std::vector<uint8_t> SimulatedDisk::ReplayLocked(size_t ops) const {
  Bytes image = initial_;
  const size_t n = std::min(ops, journal_.size());
  for (size_t i = 0; i < n; ++i) ApplyOp(&image, journal_[i]);
  return image;
}

std::vector<uint8_t> SimulatedDisk::ImageAfter(size_t ops) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReplayLocked(ops);
}

std::vector<SimulatedDisk::CrashImage> SimulatedDisk::CrashImages(size_t ops, uint32_t seed,
                                                                  int random_samples) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t end = std::min(ops, journal_.size());
  size_t durable_ops = 0;  // entries up to and including the last flush
  // For write, flush, write, write with ops = 4 this stops at i = 2, leaving entries 2 and 3
  // unflushed. Without a flush durable_ops stays 0 and the base is initial_.
  for (size_t i = end; i > 0; --i) {
    if (journal_[i - 1].kind == OpKind::kFlush) {
      durable_ops = i;
      break;
    }
  }
  ImageSet set;
  set.Add("kill after " + std::to_string(end) + " ops", ReplayLocked(end));
  // With nothing unflushed there is one possible disk. Returning here also keeps end - 1 below
  // from wrapping when end is 0.
  if (durable_ops == end) return set.Take();

  const Bytes durable = ReplayLocked(durable_ops);
  set.Add("unflushed ops " + RangeText(durable_ops, end - 1) + " lost", durable);

  // One unflushed entry lost or torn, every other one arrived.
  auto replay_with = [&](size_t changed, const std::vector<bool>* arrived) {
    // `changed` is a journal index. A null `arrived` drops that entry entirely; otherwise it is
    // torn by the given sectors.
    Bytes image = durable;
    for (size_t i = durable_ops; i < end; ++i) {
      if (i != changed) {
        ApplyOp(&image, journal_[i]);
      } else if (arrived != nullptr) {
        ApplyTorn(&image, journal_[i], *arrived);
      }
    }
    return image;
  };
  // No flush lies in this range, so an entry that is not a set-end is a write.
  for (size_t u = durable_ops; u < end; ++u) {
    const Op& op = journal_[u];
    if (op.kind == OpKind::kSetEnd) {
      set.Add("set-end op " + std::to_string(u) + " lost", replay_with(u, nullptr));
      continue;
    }
    set.Add("write op " + std::to_string(u) + " lost", replay_with(u, nullptr));
    const size_t sectors = SectorCount(op);
    // A write within one sector has no halves; it is either lost or arrived.
    if (sectors < 2) continue;
    // An odd count gives the larger part to the tail: of 3 sectors, the head is sector 0 and the
    // tail sectors 1 and 2.
    const size_t half = sectors / 2;
    std::vector<bool> head(sectors, false), tail(sectors, false);
    for (size_t i = 0; i < sectors; ++i) (i < half ? head : tail)[i] = true;
    set.Add("write op " + std::to_string(u) + " torn: sectors " + RangeText(0, half - 1) +
                " of " + std::to_string(sectors) + " arrived",
            replay_with(u, &head));
    set.Add("write op " + std::to_string(u) + " torn: sectors " +
                RangeText(half, sectors - 1) + " of " + std::to_string(sectors) + " arrived",
            replay_with(u, &tail));
  }

  // Random combinations. Writes between two set-ends may land in any order;
  // set-ends keep their place.
  for (int s = 0; s < random_samples; ++s) {
    // Each sample has its own generator, so sample s does not depend on how many are requested.
    // Adding or reordering draws below changes the images a seed gives.
    Random rng((uint64_t{seed} << 32) ^ static_cast<uint64_t>(s) ^ 0xC0FFEEull);
    enum Fate : uint8_t { kKept, kLost, kTorn };
    std::vector<Fate> fate(end - durable_ops);
    std::vector<std::vector<bool>> arrived(end - durable_ops);
    std::string label = "random " + std::to_string(s) + " of seed " + std::to_string(seed) + ":";
    for (size_t u = durable_ops; u < end; ++u) {
      const size_t k = u - durable_ops;
      const Op& op = journal_[u];
      // kTorn must stay last in the enum: a draw below 2 can then only keep or lose a set-end.
      fate[k] = op.kind == OpKind::kSetEnd ? static_cast<Fate>(rng.Below(2))
                                           : static_cast<Fate>(rng.Below(3));
      if (fate[k] == kTorn) {
        arrived[k].resize(SectorCount(op));
        std::string which;
        for (size_t i = 0; i < arrived[k].size(); ++i) {
          // Sectors are drawn independently, so a torn write may have all of them or none; with
          // none it can still extend the file.
          arrived[k][i] = rng.Below(2) == 1;
          if (arrived[k][i]) which += (which.empty() ? "" : ",") + std::to_string(i);
        }
        label += " op " + std::to_string(u) + " torn{" + which + "}";
      } else {
        label += " op " + std::to_string(u) + (fate[k] == kKept ? " kept" : " lost");
      }
    }
    std::vector<size_t> order;
    for (size_t u = durable_ops; u < end; ++u) order.push_back(u);
    size_t segment = 0;
    // Runs one step past the end so that the writes after the last set-end are shuffled too.
    for (size_t i = 0; i <= order.size(); ++i) {
      if (i == order.size() || journal_[order[i]].kind == OpKind::kSetEnd) {
        // Fisher-Yates shuffle within the segment. With writes 4 and 5, set-end 6 and write 7,
        // entries 4 and 5 may swap while 6 and 7 stay put.
        for (size_t j = i; j > segment + 1; --j) {
          std::swap(order[j - 1], order[segment + rng.Below(j - segment)]);
        }
        // Starts after the set-end, which keeps it out of both neighbouring shuffles.
        segment = i + 1;
      }
    }
    label += "; order";
    Bytes image = durable;
    for (size_t u : order) {
      label += " " + std::to_string(u);
      const size_t k = u - durable_ops;
      // A lost entry matches neither branch, though its number still appears in the label's order.
      if (fate[k] == kKept) {
        ApplyOp(&image, journal_[u]);
      } else if (fate[k] == kTorn) {
        ApplyTorn(&image, journal_[u], arrived[k]);
      }
    }
    set.Add(std::move(label), std::move(image));
  }
  // Duplicates were dropped, so there may be fewer random images than random_samples.
  return set.Take();
}

}  // namespace kv::engine
