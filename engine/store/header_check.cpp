// The header check and the recovery of a pending area.
//
// The check runs at the first page access of every operation. It takes the
// operation lock of a deny-none file (or goes on with the reader slot kept
// since the last operation, under which the header cannot have changed),
// reads the header, and keeps the cache
// when no other process committed since (changeCount). When the header names
// a pending area, the area is walked; a broken area, or one whose transaction
// never finished, is discarded, and a complete one is applied: in read mode
// only virtually (pages are read through the pending map), otherwise by
// copying every page block home, flushing, and only then writing the new
// header with its pending range cleared. Until that last write the header on
// disk still describes the complete area, so a crash during recovery is
// recovered again, from the start, the next time.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/store/physical_file.h"
#include "platform/os_error.h"

namespace kv::engine {

HeaderCheck PhysicalFile::RefreshHeader(bool wait_forever) {
  if (memory_only()) {
    header_valid_ = true;
    return HeaderCheck::kOk;
  }
  if (header_valid_) return HeaderCheck::kOk;
  if (kept_slot_.kept()) {
    // While the slot kept since the last operation is held, no commit can
    // have run: the header checked then is the file's.
    if (kept_slot_.Resume()) {
      header_valid_ = true;
      return HeaderCheck::kOk;
    }
    operation_locked_ = false;  // the keeper gave it up
  }
  if (shared_access_ && !operation_locked_) {
    if (!locks_->LockOperation(!read_mode_, wait_forever)) return HeaderCheck::kLockFailed;
    operation_locked_ = true;
    operation_lock_is_reader_ = read_mode_;
    if (read_mode_) kept_slot_.Taken();
    if (!read_mode_ && !StillNamedByPath()) return HeaderCheck::kFileReplaced;
  }
  header_valid_ = true;
  // A pending area seen in read mode must be applied before this file writes:
  // a commit would lay its own pending area over it.
  const bool must_apply = pending_area_unapplied() && !read_mode_;
  if (!shared_access_ && header_known_ && !must_apply) return HeaderCheck::kOk;

  FileHeader disk;
  bool empty = false;
  if (ReadDiskHeader(&disk, &empty) != HeaderCheck::kOk) {
    header_valid_ = false;
    return HeaderCheck::kNotVelmarix;
  }
  if (empty) {
    if (!header_known_) {
      ForgetCache();
      header_ = NewFileHeader();
      committed_end_ = kHeaderBytes;
    }
    header_known_ = true;
    return HeaderCheck::kOk;
  }
  if (header_known_ && header_.changeCount >= disk.changeCount && !must_apply) return HeaderCheck::kOk;
  ForgetCache();
  header_ = disk;
  header_known_ = true;
  committed_end_ = EndOfData(disk);
  pending_outcome_ = PendingAreaOutcome::kNone;
  if (disk.pendingStart == disk.pendingEnd) return HeaderCheck::kOk;
  const HeaderCheck rc = CheckPendingArea(disk);
  if (rc != HeaderCheck::kOk) header_valid_ = false;
  return rc;
}

// A file replaced by a rename (or removed) while open would take every
// later change into a file that its name no longer reaches: each operation
// of a writer that takes the file's locks compares the file it has open with
// the one the name names. A reader changes nothing, and goes on reading the
// consistent file it opened, so it spares the path lookup. A device that is
// no file (a simulated disk) is not asked.
bool PhysicalFile::StillNamedByPath() {
  FileIdentity open;
  if (opened_path_.empty() || os_file_ == nullptr || os_file_->device() == nullptr ||
      !os_file_->device()->Identity(&open)) {
    return true;
  }
  FileIdentity named;
  return PathIdentity(opened_path_, &named) && named == open;
}

// The first commit of a new file writes its empty header and flushes before
// anything else. A crash during that one write can leave the file 512 bytes
// long with none of the header's bytes: nothing else was ever written, and
// the file is still the new, empty file it was.
bool PhysicalFile::IsInterruptedCreation(const uint8_t* bytes, size_t got) {
  if (got != kHeaderBytes) return false;
  // The bytes first: a written header is never all zero, so the size of the
  // file is asked for only in the rare case that can be such a creation.
  for (size_t i = 0; i < kHeaderBytes; ++i) {
    if (bytes[i] != 0) return false;
  }
  uint64_t size = 0;
  return os_file_->device()->Size(&size) && size == kHeaderBytes;
}

HeaderCheck PhysicalFile::ReadDiskHeader(FileHeader* out, bool* empty_file) {
  uint8_t bytes[kHeaderBytes];
  const size_t got = os_file_->ReadBlock(0, bytes, sizeof bytes);
  *empty_file = got == 0 || IsInterruptedCreation(bytes, got);
  on_disk_header_ = !*empty_file;
  if (*empty_file) return HeaderCheck::kOk;
  if (got < sizeof bytes) return HeaderCheck::kNotVelmarix;
  if (last_disk_known_ && std::memcmp(bytes, last_disk_bytes_.data(), sizeof bytes) == 0) {
    *out = last_disk_header_;
    return HeaderCheck::kOk;
  }
  if (!DecodeHeader(bytes, out)) return HeaderCheck::kNotVelmarix;
  // Regions that overlap or hold partial pages would make every allocation
  // unsound: such a header is not one this engine wrote.
  if (!RegionsWellFormed(*out)) return HeaderCheck::kNotVelmarix;
  std::memcpy(last_disk_bytes_.data(), bytes, sizeof bytes);
  last_disk_header_ = *out;
  last_disk_known_ = true;
  return HeaderCheck::kOk;
}

HeaderCheck PhysicalFile::CheckPendingArea(const FileHeader& disk) {
  bool broken = !WalkPendingArea(os_file_.get(), disk.pendingStart, disk.pendingEnd, &pending_map_);
  FileHeader fresh;
  if (!broken) {
    uint8_t bytes[kHeaderBytes];
    const uint32_t at = *pending_map_.Find(0);
    broken = os_file_->ReadBlock(at, bytes, sizeof bytes) < sizeof bytes ||
             !DecodeHeader(bytes, &fresh) || !RegionsWellFormed(fresh);
  }
  bool unfinished = false;
  if (!broken) {
    // The transaction check reads the new state through the map.
    header_ = fresh;
    unfinished = transaction_check_ && transaction_check_(*this);
  }
  pending_outcome_ = broken       ? PendingAreaOutcome::kIncomplete
                     : unfinished ? PendingAreaOutcome::kUnfinishedTransaction
                                  : PendingAreaOutcome::kApplied;
  if (broken || unfinished) {
    ForgetCache();
    header_ = disk;
    if (read_mode_) return HeaderCheck::kOk;  // the area is ignored
    if (deny_write_) locks_->LockWriter();
    const bool ok = ResetPendingRange(disk, true);
    if (deny_write_) locks_->UnlockWriter();
    return ok ? HeaderCheck::kOk : HeaderCheck::kLockFailed;
  }
  if (read_mode_) return HeaderCheck::kOk;  // pages are read through the map
  cache_.DropAll();
  if (deny_write_) locks_->LockWriter();
  const bool ok = ApplyPendingArea() && ResetPendingRange(fresh, true);
  if (deny_write_) locks_->UnlockWriter();
  if (!ok) return HeaderCheck::kLockFailed;  // the file keeps reading through the map
  pending_map_.Clear();
  return HeaderCheck::kOk;
}

bool PhysicalFile::ApplyPendingArea() {
  std::vector<uint8_t> block;
  for (const PendingBlock& b : pending_map_.blocks()) {
    if (b.home == 0) continue;  // the header is written last, by the reset
    block.resize(b.length);
    if (os_file_->ReadBlock(b.location, block.data(), b.length) < b.length) return false;
    os_file_->WriteBlock(b.home, block.data(), b.length);
  }
  if (os_file_->write_error() != 0) {
    os_file_->ClearWriteError();
    return false;
  }
  return true;
}

// Makes `base` the header at offset 0 with no pending area, after flushing
// everything written before (unless the caller just did).
bool PhysicalFile::ResetPendingRange(FileHeader base, bool flush_first) {
  if (flush_first && !os_file_->Flush()) return false;
  const uint64_t end = EndOfData(base);
  base.pendingStart = base.pendingEnd = static_cast<uint32_t>(end);
  ++base.changeCount;
  WriteHeaderBlock(0, base);
  const bool ok = os_file_->write_error() == 0 && os_file_->Flush();
  os_file_->ClearWriteError();
  if (ok) {
    header_ = base;
    committed_end_ = end;
  }
  return ok;
}

void PhysicalFile::WriteHeaderBlock(uint64_t offset, const FileHeader& header) {
  uint8_t bytes[kHeaderBytes];
  EncodeHeader(header, bytes);
  os_file_->WriteBlock(offset, bytes, sizeof bytes);
}

}  // namespace kv::engine
