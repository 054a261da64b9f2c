// The two-phase commit of a PhysicalFile.
//
// Order of writes, and why it is safe at every point:
//   phase 1: pages whose slot lies at or beyond the old end of data are
//            written home (nothing live is there); every other page and the
//            new header go to the pending area after the end of data; flush;
//            the old header, naming the area, is written at offset 0; flush.
//            Until that header write is durable the old state is on disk,
//            untouched. After it, the complete area is on disk.
//   phase 2: the pages of the area are written home, then the new header,
//            which still names the area; flush; the header is written again
//            with its pending range cleared; flush. Until the final header
//            is durable the header on disk names the complete area, so a
//            crash is repaired by copying the area again.
// A page written home stays cached as a clean page, exactly as reading its
// image back would make it (KeepWritten; a leaf stays as its image until it
// is used again), and the cache's budget decides when it goes. Every step
// walks the dirty pages only.
#include <algorithm>

#include "engine/store/engine_fault.h"
#include "engine/store/faults.h"
#include "engine/store/byte_order.h"
#include "engine/store/page_image.h"
#include "engine/store/physical_file.h"
#include "platform/os_error.h"

namespace kv::engine {

// Encodes the page's records into its image; loaded_ is left holding them
// in key order.
void PhysicalFile::EncodeRecords(CachedPage* page) {
  views_.clear();
  loaded_.clear();
  page->records().ForEach([&](TreeRecord* r) {
    views_.push_back({r->bytes().data(), r->length(), r->key_length(),
                      static_cast<uint32_t>(r->child())});
    loaded_.push_back(r);
  });
  // Built in a buffer of the file's, which has room for the plain and the
  // coded form, and copied into the page's image at its final size.
  EncodePage(views_, page->level(), page->size_estimate(), &encode_buffer_, &page->image());
}

void PhysicalFile::BuildImage(CachedPage* page) {
  if (page->compact()) {
    // Its image is its records; written home, it is a fresh read's page.
    page->ForgetShape();
    return;
  }
  EncodeRecords(page);
  if (page->is_leaf() && !page->has_attachments()) {
    // A leaf is held as its image from here on: the commit needs nothing
    // else of it, and the page it becomes once written home is exactly
    // what a fresh read of that image makes.
    page->Compact(loaded_, false);
    return;
  }
  // A page decoded from its image holds its records in a perfectly balanced
  // in-page tree; a page that stays cached after its image is written home
  // gets the same tree (built here, while the walk has its records at hand:
  // a commit changes no record after it built the image), so that where it
  // splits later never depends on whether it was read again in between.
  page->records().RebuildBalanced(loaded_, page);
  page->Recharge();
}

// The page's image is home: it stays cached as a clean page, as a fresh
// read of that image would make it (a compact page keeps the image as its
// form).
void PhysicalFile::KeepWritten(CachedPage* page) {
  if (!page->compact()) {
    page->ClearImage();
    page->RecomputeEstimate();
  }
  cache_.MarkClean(page);
}

void PhysicalFile::Assign(CachedPage* page, int size_class) {
  const int current = page->number() < 0 ? 0 : SizeClassOf(page->number());
  if (current == size_class) return;
  if (current != 0) {
    const PageNumber old = page->number();
    MovePage(old, NewTempPageNumber());
    regions_.Free(old);
  }
  MovePage(page->number(), regions_.Grow(size_class));
}

// Phase 1 places the pages before it writes them: every page that was dirty
// when the commit began gets the size class of its image, then the regions are compacted. Pages moved on the
// way keep their class. Should a moved page re-encode to another class (a
// page written by an encoder that chose differently), it is assigned as well,
// so that no image is ever written over its neighbour.
void PhysicalFile::AssignPlaces() {
  for (CachedPage* page : cache_.DirtyPages()) {
    BuildImage(page);
    Assign(page, ImageSizeClass(page->image().data()));
  }
  regions_.Compact();
  for (bool again = true; again;) {
    again = false;
    for (CachedPage* page : cache_.DirtyPages()) {
      if (!page->has_image()) BuildImage(page);
      const int size_class = ImageSizeClass(page->image().data());
      if (page->number() < 0 || SizeClassOf(page->number()) != size_class) {
        Assign(page, size_class);
        again = true;
      }
    }
    if (again) regions_.Compact();
  }
}

// Phase 1 writes the placed pages: a page whose slot lies at or beyond the
// old end of data goes home, every other one to the pending area. The
// pending area is written in the order of the dirty pages; the pages that go
// home follow in the order of their offsets, so that neighbouring slots reach
// the file as one write (OsFile gathers them). Nothing is durable before the
// flush that follows, so the order of these writes is free.
void PhysicalFile::WritePageImages() {
  std::vector<CachedPage*> going_home;
  for (CachedPage* page : cache_.DirtyPages()) {
    if (!page->has_image()) BuildImage(page);
    if (page->number() < 0) Fault(kFaultRegions);
    std::vector<uint8_t>& image = page->image();
    if (!page->is_leaf()) {
      // Child numbers changed by moves since the image was built.
      if (LoadLE16(image.data() + kPageRecordCountAt) != page->records().size()) Fault(kFaultRegions);
      size_t i = 0;
      page->records().ForEach([&](TreeRecord* r) {
        StoreLE32(image.data() + kPageChildPagesAt + 4 * i++, static_cast<uint32_t>(r->child()));
      });
    }
    const uint32_t home = static_cast<uint32_t>(PageOffset(static_cast<uint32_t>(page->number())));
    SetImageHomeOffset(image.data(), home);
    if (home < old_end_) {
      os_file_->WriteBlock(header_.pendingEnd, image.data(), image.size());
      header_.pendingEnd += static_cast<uint32_t>(image.size());
    } else {
      going_home.push_back(page);
    }
  }
  WriteHome(std::move(going_home));
}

// Writes the images of `pages` to their slots, in the order of their offsets,
// and keeps each page as written.
void PhysicalFile::WriteHome(std::vector<CachedPage*> pages) {
  std::vector<std::pair<uint64_t, CachedPage*>> by_offset;
  by_offset.reserve(pages.size());
  for (CachedPage* page : pages) {
    by_offset.emplace_back(PageOffset(static_cast<uint32_t>(page->number())), page);
  }
  std::sort(by_offset.begin(), by_offset.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [offset, page] : by_offset) {
    const std::vector<uint8_t>& image = page->image();
    os_file_->WriteBlock(offset, image.data(), image.size());
    KeepWritten(page);
  }
}

int PhysicalFile::CommitPhase1() {
  if (in_transaction_ || !modified_) return 0;
  if (!opened_) {
    Discard();
    return 0;
  }
  if (memory_only()) return 0;
  if ((shared_access_ || deny_write_) && !reader_range_locked_) {
    locks_->LockCommit();
    reader_range_locked_ = true;
  }
  if (!on_disk_header_ && !WriteInitialHeader()) {
    return FinishFailedCommit(os_file_->write_error() != 0 ? os_file_->write_error()
                                                           : platform::GetLastOsError(),
                              nullptr);
  }
  FileHeader old = header_;
  const FileHeader original = header_;
  old_end_ = std::max(committed_end_, EndOfData(header_));
  try {
    placing_ = true;
    ReleaseFreedSlots();
    AssignPlaces();
    placing_ = false;
    const uint64_t start = std::max(EndOfData(header_), old_end_);
    if (!PendingAreaFits(start, cache_.dirty_count())) {
      return FinishFailedCommit(platform::kOsHandleDiskFull, nullptr);
    }
    header_.pendingStart = header_.pendingEnd = static_cast<uint32_t>(start);
    ++header_.changeCount;
    os_file_->ClearWriteError();
    WritePageImages();
  } catch (...) {
    placing_ = false;
    Discard();
    throw;
  }
  // The new header describes the whole area, itself included: written home
  // by phase 2 before the range is cleared, it still lets a crash at that
  // moment be repaired by applying the area again.
  committed_header_ = header_;
  committed_header_.pendingEnd += static_cast<uint32_t>(kHeaderBytes);
  WriteHeaderBlock(header_.pendingEnd, committed_header_);
  header_ = committed_header_;
  if (os_file_->write_error() != 0) return FinishFailedCommit(os_file_->write_error(), nullptr);
  if (!os_file_->Flush()) return FinishFailedCommit(platform::GetLastOsError(), nullptr);
  old.pendingStart = header_.pendingStart;
  old.pendingEnd = header_.pendingEnd;
  WriteHeaderBlock(0, old);
  if (os_file_->write_error() != 0) return FinishFailedCommit(os_file_->write_error(), &original);
  if (!os_file_->Flush()) return FinishFailedCommit(platform::GetLastOsError(), &original);
  phase1_done_ = true;
  phase1_original_ = original;
  return 0;
}

int PhysicalFile::AbandonPhase1() {
  if (!phase1_done_) {
    Discard();
    return 0;
  }
  phase1_done_ = false;
  // The pages written so far lie beyond the old end of data or in the
  // pending area: with the old header back, the old state is whole.
  os_file_->ClearWriteError();
  WriteHeaderBlock(0, phase1_original_);
  uint32_t error = os_file_->write_error();
  if (error == 0 && !os_file_->Flush()) {
    error = platform::GetLastOsError();
    if (error == 0) error = platform::kOsWriteFault;
  }
  os_file_->ClearWriteError();
  Discard();
  return static_cast<int>(error);
}

// File offsets in the header and in page images are 32-bit, so the data and
// the pending area written after it must end below 4 GiB. A commit that could
// pass that limit is refused as a full disk before anything is written; letting
// an offset wrap would write pages over the start of the file.
bool PhysicalFile::PendingAreaFits(uint64_t start, size_t dirty_pages) {
  const uint64_t bound = start + uint64_t{dirty_pages} * kMaxPageBytes + kHeaderBytes;
  return bound <= UINT32_MAX;
}

// A new file has no header on disk yet, and its first pages go straight to
// their home offsets beyond it. Without a header first, a crash in that
// commit would leave a file of zeros with pages after it: not a Velmarix file.
// The empty header of a new file, durable before anything else, makes such a
// file read as the new, empty file it was.
bool PhysicalFile::WriteInitialHeader() {
  os_file_->ClearWriteError();
  WriteHeaderBlock(0, NewFileHeader());
  if (os_file_->write_error() != 0 || !os_file_->Flush()) return false;
  on_disk_header_ = true;
  return true;
}

// A failed phase 1 leaves the file as it was: the changes are discarded and,
// when the header naming the area may have reached the disk, the original
// header is written back.
int PhysicalFile::FinishFailedCommit(uint32_t error, const FileHeader* restore) {
  if (restore != nullptr) {
    os_file_->ClearWriteError();
    WriteHeaderBlock(0, *restore);
    os_file_->Flush();
  }
  os_file_->ClearWriteError();
  Discard();
  return error != 0 ? static_cast<int>(error) : static_cast<int>(platform::kOsAccessDenied);
}

int PhysicalFile::CommitPhase2() {
  if (!phase1_done_) return 0;
  phase1_done_ = false;
  std::vector<CachedPage*> written;
  for (CachedPage* page : cache_.DirtyPages()) {
    if (page->has_image()) written.push_back(page);
  }
  WriteHome(std::move(written));
  WriteHeaderBlock(0, committed_header_);
  uint32_t error = os_file_->write_error();
  if (error == 0 && !os_file_->Flush()) error = platform::GetLastOsError();
  if (error == 0) {
    uint8_t bytes[kHeaderBytes];
    FileHeader base;
    if (os_file_->ReadBlock(0, bytes, sizeof bytes) < sizeof bytes || !DecodeHeader(bytes, &base)) {
      base = committed_header_;
    }
    if (!ResetPendingRange(base, false)) {
      error = platform::GetLastOsError();
      if (error == 0) error = platform::kOsWriteFault;
    }
  }
  os_file_->ClearWriteError();
  ReleaseCommitLock();
  modified_ = false;
  next_temp_page_ = -1;
  committed_end_ = EndOfData(header_);
  if (error != 0) {
    // The area is complete and named by the header on disk: the next check
    // applies it. Nothing cached may be trusted until then.
    ForgetCache();
    header_known_ = false;
    header_valid_ = false;
    return static_cast<int>(error);
  }
  return 0;
}

int PhysicalFile::Commit() {
  if (modified_ && !in_transaction_ && !read_mode_ && opened_ && !memory_only() &&
      commit_preparation_) {
    commit_preparation_(*this);
  }
  if (in_transaction_ && modified_ && opened_ && !memory_only()) {
    // The commit waits for the transaction's end; meanwhile the pages it
    // no longer uses are held compact.
    CompactIdlePages();
    return 0;
  }
  const int rc = CommitPhase1();
  return rc != 0 ? rc : CommitPhase2();
}

}  // namespace kv::engine
