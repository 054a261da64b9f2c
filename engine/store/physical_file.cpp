// PhysicalFile: opening, pages, identifiers and the end of a change.
// The header check and recovery are in header_check.cpp, the commit in
// commit.cpp.
#include "engine/store/physical_file.h"
#include "engine/store/byte_order.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <filesystem>

#include "engine/store/cache_budget.h"
#include "engine/store/engine_fault.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace kv::engine {

namespace {

platform::Share ShareFor(uint32_t share_bits, bool creating) {
  switch (share_bits) {
    case kShareDenyAll:
      return platform::Share::kDenyAll;
    case kShareDenyWrite:
      return platform::Share::kDenyWrite;
    case kShareDenyRead:
      // Creation knows only "others may read", "others may read and write"
      // and "no sharing".
      return creating ? platform::Share::kDenyAll : platform::Share::kDenyRead;
    default:
      return platform::Share::kDenyNone;
  }
}

platform::Access AccessFor(uint32_t access_bits, bool creating) {
  if (creating) return access_bits != 0 ? platform::Access::kReadWrite : platform::Access::kRead;
  switch (access_bits) {
    case 0:
      return platform::Access::kRead;
    case 1:
      return platform::Access::kWrite;
    default:
      return platform::Access::kReadWrite;
  }
}

}  // namespace

PhysicalFile::PhysicalFile()
    : header_(NewFileHeader()),
      regions_(&header_, this) {}

PhysicalFile::~PhysicalFile() { Close(); }

void PhysicalFile::SetOpenMode(uint32_t open_mode) {
  uint32_t mode = open_mode & 0xFF;
  if (mode < 16) mode += kShareDenyNone;
  open_mode_ = mode;
  shared_access_ = (mode & kShareMask) == kShareDenyNone;
  deny_write_ = (mode & kShareMask) == kShareDenyWrite;
  // A file opened for reading only stays in read mode; one opened for
  // writing starts in writer mode, so that the first header check repairs a
  // pending area in place.
  read_mode_ = (mode & kAccessMask) == 0;
}

int PhysicalFile::Open(const std::string& name, uint32_t open_mode,
                       std::string_view owner_password) {
  Close();
  SetOpenMode(open_mode);
  const bool creating = (open_mode & kOpenCreate) != 0;
  const platform::Disposition disposition =
      !creating ? platform::Disposition::kOpenExisting
      : (open_mode & kOpenTruncate) != 0 ? platform::Disposition::kCreateAlways
                                         : platform::Disposition::kOpenAlways;
  std::unique_ptr<platform::File> file =
      platform::File::Open(name, AccessFor(open_mode_ & kAccessMask, creating),
                           ShareFor(open_mode_ & kShareMask, creating), disposition);
  if (file == nullptr) {
    const uint32_t error = platform::GetLastOsError();
    if (error == 0 || error == platform::kOsSharingViolation) return kErrorAccessDenied;
    return static_cast<int>(error);
  }
  return OpenDevice(OpenedFileDevice(name, std::move(file)), name, owner_password);
}

int PhysicalFile::OpenOn(std::unique_ptr<BlockDevice> device, const std::string& name,
                         uint32_t open_mode, std::string_view owner_password) {
  Close();
  SetOpenMode(open_mode);
  if ((open_mode & kOpenCreate) != 0 && (open_mode & kOpenTruncate) != 0 &&
      !device->SetEnd(0)) {
    return static_cast<int>(platform::GetLastOsError());
  }
  return OpenDevice(std::move(device), name, owner_password);
}

int PhysicalFile::OpenDevice(std::unique_ptr<BlockDevice> device, const std::string& name,
                             std::string_view owner_password) {
  os_file_ = std::make_unique<OsFile>(std::move(device), name);
  std::error_code ignored;
  opened_path_ = std::filesystem::absolute(name, ignored).string();
  owner_password_ = owner_password;
  if (!owner_password.empty()) os_file_->SetPassword(owner_password);
  if (locks_ == nullptr) locks_ = MakeByteRangeLocks(os_file_.get());
  const HeaderCheck rc = RefreshHeader(true);
  if (rc != HeaderCheck::kOk) {
    Close();
    return rc == HeaderCheck::kNotVelmarix ? kErrorInvalidDataFile : kErrorAccessDenied;
  }
  opened_ = true;
  return 0;
}

std::unique_ptr<PhysicalFile> PhysicalFile::MakeMemoryOnly() {
  auto file = std::make_unique<PhysicalFile>();
  file->os_file_ = std::make_unique<OsFile>(nullptr, std::string());
  file->locks_ = MakeByteRangeLocks(file->os_file_.get());
  file->SetOpenMode(kShareDenyAll | 2);
  file->header_known_ = true;
  file->header_valid_ = true;
  file->opened_ = true;
  return file;
}

void PhysicalFile::Close() {
  in_transaction_ = false;  // a closed file is in no transaction
  ForgetCache();
  if (locks_ != nullptr) {
    DropOperationLock();
    ReleaseCommitLock();
  }
  id_locks_.Clear();  // closing the handle drops them
  locks_.reset();
  os_file_.reset();
  header_ = NewFileHeader();
  opened_ = modified_ = header_valid_ = header_known_ = phase1_done_ = false;
}

void PhysicalFile::ForgetCache() {
  cache_.DropAll();
  freed_slots_.clear();
  pending_map_.Clear();
  next_temp_page_ = -1;
}

bool PhysicalFile::pending_area_unapplied() const {
  return !pending_map_.empty() ||
         (!phase1_done_ && header_.pendingStart != header_.pendingEnd);
}

void PhysicalFile::ReleaseOperationLock() {
  // An enlisted file keeps its lock, and its checked header, until the
  // transaction ends: another process's commit in between would make the
  // header check drop the transaction's changes from the cache.
  if (in_transaction_ || kept_slot_.kept()) return;
  if (MayKeepReaderSlot() && kept_slot_.Keep(locks_.get())) {
    header_valid_ = false;  // the next operation resumes the slot first
    return;
  }
  DropOperationLock();
}

void PhysicalFile::DropOperationLock() {
  GiveUpKeptSlot();
  if (operation_locked_) {
    locks_->UnlockOperation();
    operation_locked_ = false;
  }
  header_valid_ = memory_only() && opened_;
}

bool PhysicalFile::MayKeepReaderSlot() const {
  // A pending area read through the map, or one ignored, is not kept to:
  // a writer may apply or cut it without the commit lock.
  return operation_locked_ && operation_lock_is_reader_ && read_mode_ && shared_access_ &&
         header_valid_ && header_known_ && !modified_ && !pending_area_unapplied();
}

void PhysicalFile::GiveUpKeptSlot() {
  if (kept_slot_.GiveUp()) {
    operation_locked_ = false;
    header_valid_ = false;
  }
}

void PhysicalFile::set_read_mode(bool on) {
  if (!on) GiveUpKeptSlot();
  read_mode_ = on;
}

int PhysicalFile::LockId(uint32_t id) {
  if (locks_ == nullptr) return static_cast<int>(platform::kOsInvalidHandle);
  return id_locks_.Lock(*locks_, id);
}

bool PhysicalFile::UnlockId(uint32_t id) {
  if (locks_ == nullptr) return true;
  return id_locks_.Unlock(*locks_, id);
}

void PhysicalFile::ReleaseCommitLock() {
  if (reader_range_locked_) {
    locks_->UnlockCommit();
    reader_range_locked_ = false;
  }
}

CachedPage* PhysicalFile::FetchPage(PageNumber n) {
  // Clean leaves past the budget are held as their images: expanding one
  // again costs a decoding, reading it back a read as well. While a commit
  // places its pages, the scratch buffers the encoding uses are busy.
  struct Compactor final : PageCache::CleanCompactor {
    explicit Compactor(PhysicalFile* f) : file(f) {}
    void CompactClean(CachedPage* page) override {
      if (page->has_image()) {
        // The image it was read from: its records, so nothing to encode.
        file->loaded_.assign(1, page->records().First());
      } else {
        file->EncodeRecords(page);
      }
      page->Compact(file->loaded_, false);
    }
    PhysicalFile* file;
  } compactor(this);
  cache_.Evict(placing_ ? nullptr : &compactor);
  CachedPage* page = cache_.Find(n);
  if (page != nullptr) {
    CacheBudget::Process().CountHit();
    ExpandIfCompact(page);
  } else {
    CacheBudget::Process().CountMiss();
    // Temporary pages exist only in the cache; a negative number read from
    // disk is damage.
    if (n < 0) Fault(kFaultNoRegion);
    auto loaded = std::make_unique<CachedPage>(n, 0);
    LoadPage(loaded.get());
    page = cache_.Add(std::move(loaded), false);
  }
  cache_.Touch(page);
  return page;
}

void PhysicalFile::LoadPage(CachedPage* page) {
  const int size_class = SizeClassOf(page->number());
  if (size_class == 0) Fault(kFaultNoRegion);
  const size_t length = static_cast<size_t>(size_class) * kPageUnit;
  uint64_t offset = PageOffset(static_cast<uint32_t>(page->number()));
  if (std::optional<uint32_t> copy = pending_map_.Find(static_cast<uint32_t>(offset))) {
    offset = *copy;
  }
  read_buffer_.resize(length);
  if (os_file_->ReadBlock(offset, read_buffer_.data(), length) < length) {
    Fault(kFaultShortPageRead);
  }
  DecodePage(read_buffer_.data(), length, size_class, &decoded_);
  if (decoded_.level > 0) {
    for (const RecordView& r : decoded_.records) {
      if (static_cast<PageNumber>(r.child) < 0) Fault(kFaultNoRegion);
    }
  }
  // A page read while the file has changes not committed yet is most likely
  // read to be changed: it is linked at once. Otherwise it stays flat until
  // its first change.
  RecordArena::Build(&decoded_, &loaded_, modified_);
  page->set_level(decoded_.level);
  page->records().BuildDecoded(loaded_, page);
  // Near the budget a leaf keeps the image it was read from until it is
  // changed: past the budget it is then held compact without an encoding.
  if (decoded_.level == 0 && PageCache::KeepsCleanImages()) {
    page->image().assign(read_buffer_.begin(), read_buffer_.end());
  }
  page->RecomputeEstimate();
}

CachedPage* PhysicalFile::NewPage(uint8_t level) {
  auto page = std::make_unique<CachedPage>(NewTempPageNumber(), level);
  modified_ = true;
  return cache_.Add(std::move(page), true);
}

void PhysicalFile::CheckHeaderForRoot() {
  if (const HeaderCheck rc = RefreshHeader(true); rc != HeaderCheck::kOk) {
    Fault(HeaderFault(rc, kFaultRootHeader));
  }
}

CachedPage* PhysicalFile::RootPage() {
  CheckHeaderForRoot();
  if (header_.changeCount == 0) {
    // A new file: its root is a leaf holding the sentinel, the empty record
    // that sorts before every other and is never deleted.
    header_.changeCount = 1;
    next_temp_page_ = -1;
    CachedPage* root = NewPage(0);
    header_.rootPage = static_cast<uint32_t>(root->number());
    root->InsertRecord(TreeRecord::MakeZeroed(0, 0));
    return root;
  }
  return FetchPage(static_cast<PageNumber>(header_.rootPage));
}

void PhysicalFile::MarkDirty(CachedPage* page) {
  cache_.MarkDirty(page);
  modified_ = true;
}

void PhysicalFile::FreePage(CachedPage* page) {
  const PageNumber n = page->number();
  if (n == static_cast<PageNumber>(header_.rootPage)) return;  // the root stays
  cache_.Drop(page);
  modified_ = true;
  if (n >= 0) freed_slots_.push_back(n);
}

void PhysicalFile::ReleaseFreedSlots() {
  while (!freed_slots_.empty()) {
    const PageNumber n = freed_slots_.back();
    freed_slots_.pop_back();
    const int k = SizeClassOf(n);
    if (k == 0) Fault(kFaultNoRegion);
    const uint32_t units = static_cast<uint32_t>(k);
    // Freed slots at the region's end go first, so that only a live page
    // is ever moved into a freed slot.
    for (;;) {
      const PageNumber last = static_cast<PageNumber>(header_.regionEnd[k] - units);
      if (last == n) {
        header_.regionEnd[k] -= units;
        break;
      }
      auto it = std::find(freed_slots_.begin(), freed_slots_.end(), last);
      if (it == freed_slots_.end()) {
        regions_.Free(n);
        break;
      }
      freed_slots_.erase(it);
      header_.regionEnd[k] -= units;
    }
  }
}

void PhysicalFile::MovePage(PageNumber from, PageNumber to) {
  CachedPage* page = FetchPage(from);
  MarkDirty(page);
  if (CachedPage* stale = cache_.Find(to)) {
    // Only a clean copy of a page that no longer lives there can be found in
    // a free slot.
    if (stale->dirty()) Fault(kFaultRegions);
    cache_.Drop(stale);
  }
  cache_.Rehash(page, to);
  if (static_cast<PageNumber>(header_.rootPage) == from) {
    header_.rootPage = static_cast<uint32_t>(to);
    return;
  }
  // The parent is found from the root by the page's first key: at each index
  // page, the last separator at or below it.
  TreeRecord* first = page->records().First();
  if (first == nullptr) Fault(kFaultEmptyMovedPage);
  PagePin pin(page);
  CachedPage* at = FetchPage(static_cast<PageNumber>(header_.rootPage));
  for (;;) {
    if (at->is_leaf()) Fault(kFaultNoParent);
    TreeRecord* s = at->records().LastAtMost(first->key());
    if (s == nullptr) Fault(kFaultNoParent);
    if (s->child() == from) {
      s->set_child(to);
      MarkDirty(at);
      return;
    }
    const uint8_t level = at->level();
    at = FetchPage(s->child());
    if (at->level() + 1 != level) Fault(kFaultNoParent);
  }
}

std::array<uint8_t, 4> PhysicalFile::NextId() {
  if (read_mode_) Fault(kFaultIdReadMode);
  if (const HeaderCheck rc = RefreshHeader(true); rc != HeaderCheck::kOk) {
    Fault(HeaderFault(rc, kFaultIdHeader));
  }
  const uint32_t id = LoadBE32(header_.lastId.data()) + 1;
  if ((id >> 24) >= 0xFE) Fault(kFaultIdExhausted);
  std::array<uint8_t, 4> next;
  StoreBE32(next.data(), id);
  header_.lastId = next;
  modified_ = true;
  return next;
}

void PhysicalFile::Truncate() {
  if (in_transaction_) return;
  if (const HeaderCheck rc = RefreshHeader(true); rc != HeaderCheck::kOk) {
    Fault(HeaderFault(rc, kFaultTruncateHeader));
  }
  // A pending area that is not applied yet is the only copy of a commit, and
  // a file never committed keeps its length: cutting only ever shortens.
  if (memory_only() || pending_area_unapplied() || modified_) return;
  BlockDevice* device = os_file_->device();
  uint64_t size = 0;
  const uint64_t end = EndOfData(header_);
  if (device->Size(&size) && size > end && header_.changeCount != 0) device->SetEnd(end);
}

void PhysicalFile::Discard() {
  if (modified_) {
    if (in_transaction_) transaction_changes_lost_ = true;
    ForgetCache();
    modified_ = false;
    phase1_done_ = false;
    header_known_ = false;  // read again at the next check
    ReleaseOperationLock();
    header_valid_ = false;
  }
  ReleaseCommitLock();
}

}  // namespace kv::engine
