// PhysicalFile: one open Velmarix file and its page store.
//
// A PhysicalFile owns the operating-system file, the in-memory FileHeader, the
// page cache and the assignment of pages to size-class regions. Changed pages
// reach the disk only through the two-phase commit: phase 1 writes every page
// that would overwrite live data, and the new header, into a pending area
// after the end of data, flushes, and only then points the header at offset 0
// at that area and flushes again; phase 2 writes the pages home, then the new
// header, flushes, and clears the pending range. A crash at any point
// therefore leaves the old state, or a complete pending area that the next
// header check applies (or discards when the transaction check says that its
// transaction never finished). Readers see a commit whole or not at all.
//
// The header check at the first page access of an operation takes the
// operation lock of a deny-none file and notices changes by other processes
// through changeCount. A reader of a deny-none file keeps its reader slot,
// and so its checked header, from one operation to the next for a bounded
// time (kept_reader_slot.h). A memory-only file has no operating-system file: its
// pages are created dirty, stay in the cache and are never committed.
//
// Operations return error codes; consistency failures raise EngineFault.
// One thread at a time uses a PhysicalFile.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store/block_device.h"
#include "engine/store/cached_page.h"
#include "engine/store/engine_fault.h"
#include "engine/store/file_header.h"
#include "engine/store/file_locks.h"
#include "engine/store/id_locks.h"
#include "engine/store/kept_reader_slot.h"
#include "engine/store/os_file.h"
#include "engine/store/page_cache.h"
#include "engine/store/pending_area.h"
#include "engine/store/region_allocator.h"
#include "filesvc/operations/open_mode_bits.h"
#include "engine/store/faults.h"

namespace kv::engine {

// openMode bits: the runtime's access and share bits, and two of the engine.
using filesvc::kAccessMask;
using filesvc::kShareDenyAll;
using filesvc::kShareDenyNone;
using filesvc::kShareDenyRead;
using filesvc::kShareDenyWrite;
using filesvc::kShareMask;
inline constexpr uint32_t kOpenCreate = 0x100;    // create the file when missing
inline constexpr uint32_t kOpenTruncate = 0x200;  // with kOpenCreate: truncate it

// The outcome of a header check (RefreshHeader).
enum class HeaderCheck {
  kOk,            // the header is known and every committed change is seen
  kNotVelmarix,   // the file's first block is not a Velmarix header
  kLockFailed,    // the operation lock could not be had, or recovery could not write
  kFileReplaced,  // the file's name no longer names the open file (kFaultFileReplaced)
};

// The fault of a failed header check: kFaultFileReplaced when that was why,
// else `fault`.
inline int HeaderFault(HeaderCheck outcome, int fault) {
  return outcome == HeaderCheck::kFileReplaced ? kFaultFileReplaced : fault;
}

// Error codes of Open (runtime error codes).
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidDataFile = 36;

class PhysicalFile;

// The recovery decision for a complete pending area, asked while the area is
// mapped (the file then reads as the new state): true when the commit belongs
// to a transaction that never finished, so the area must be discarded.
using TransactionCheck = std::function<bool(PhysicalFile&)>;

// What the last reading of the disk header did with the pending area it
// names: none named, applied (or, in read mode, read through the pending
// map), or left for recovery to discard because it is incomplete (a commit
// cut short) or belongs to a transaction that never finished.
enum class PendingAreaOutcome : uint8_t { kNone, kApplied, kIncomplete, kUnfinishedTransaction };

// A change a plain commit makes to the file's cached state just before its
// first phase (a commit of several files' transaction runs the phases itself
// and skips it).
using CommitPreparation = std::function<void(PhysicalFile&)>;

class PhysicalFile : private PageMover {
 public:
  PhysicalFile();
  ~PhysicalFile() override;  // closes without committing
  PhysicalFile(const PhysicalFile&) = delete;
  PhysicalFile& operator=(const PhysicalFile&) = delete;

  // Opens the named operating-system file and checks its header. Returns 0,
  // the operating system's error of the open (a sharing violation as 5), 36
  // when the file is not a Velmarix file, or 5 when the lock is not had.
  int Open(const std::string& name, uint32_t open_mode, std::string_view owner_password);
  // The same on a device that is already open (the simulated disk of tests).
  // kOpenTruncate empties it.
  int OpenOn(std::unique_ptr<BlockDevice> device, const std::string& name,
             uint32_t open_mode, std::string_view owner_password);
  // A memory-only file, ready for use.
  static std::unique_ptr<PhysicalFile> MakeMemoryOnly();
  // Opens the operating-system file again with another access code (a second
  // table of the same name asked for a different one), keeping the cache, the
  // sharing flags of the first open and the table and record locks. Refused
  // with 5 while the operation lock is held between operations (streaming, a
  // transaction); pending changes are committed first. Returns 0 or the
  // open's error, the file staying open as it was (physical_file_reopen.cpp).
  int Reopen(uint32_t open_mode);
  // Drops the cache, releases every lock and closes the handle. No commit.
  void Close();

  // The header check (see the header comment): 0, 1 (not a Velmarix file) or
  // 5 (the operation lock could not be had).
  HeaderCheck RefreshHeader(bool wait_forever);

  // Pages. A returned page stays valid until the next page access unless it
  // is dirty or pinned (PagePin).
  CachedPage* FetchPage(PageNumber n);
  // A new empty page with the next temporary number, dirty.
  CachedPage* NewPage(uint8_t level);
  // The root page; creates the root of a new file. Fault kFaultRootHeader when the header
  // check fails.
  CachedPage* RootPage();
  // The header check RootPage makes, without the root (fault kFaultRootHeader).
  void CheckHeaderForRoot();
  void MarkDirty(CachedPage* page);
  PageNumber NewTempPageNumber() { return next_temp_page_--; }
  // Drops an empty page from the tree. Its slot (unless it never had a real
  // number) is released by ReleaseFreedSlots: the last page of its region
  // then moves into it. The tree releases slots once its own separators are
  // consistent again, because moving a page needs its parent to be found.
  void FreePage(CachedPage* page);
  void ReleaseFreedSlots();
  // An append in key order has moved on from this leaf to the page split
  // off it: inside a transaction, the leaf is held compact after the
  // operation (CompactIdlePages), since the appends will not change it again.
  void NotePassedLeaf(PageNumber n);

  // Commit and the other end of a change.
  int CommitPhase1();
  int CommitPhase2();
  // A plain commit: the commit preparation, then both phases.
  int Commit();
  // Gives up a commit whose first phase ended and whose second will not
  // run: the old header is written back (its pending range cleared) and
  // flushed, and the changes are discarded. Returns 0, or the write error
  // when the header on disk may still name the pending area. Without a
  // finished first phase it only discards.
  int AbandonPhase1();
  // Whether a pending area starting at `start` with `dirty_pages` pages of
  // at most the largest size, and the header after them, ends below 4 GiB:
  // every offset in the header and in page images is 32-bit.
  static bool PendingAreaFits(uint64_t start, size_t dirty_pages);
  void Discard();
  // Cuts the file at the end of data (fault kFaultTruncateHeader when the header check fails).
  void Truncate();

  // The next identifier, big-endian as stored. Faults kFaultIdReadMode,
  // kFaultIdHeader (header check failed), kFaultIdExhausted.
  std::array<uint8_t, 4> NextId();

  // State.
  const FileHeader& header() const { return header_; }
  FileHeader& mutable_header() { return header_; }
  uint32_t open_mode() const { return open_mode_; }
  bool shared_access() const { return shared_access_; }
  bool deny_write() const { return deny_write_; }
  bool read_mode() const { return read_mode_; }
  // Leaving read mode gives up a reader slot kept between operations.
  void set_read_mode(bool on);
  bool opened() const { return opened_; }
  bool modified() const { return modified_; }
  void set_modified() { modified_ = true; }
  bool header_valid() const { return header_valid_; }
  bool reader_range_locked() const { return reader_range_locked_; }
  bool in_transaction() const { return in_transaction_; }
  void set_in_transaction(bool on) {
    // A transaction holds its locks by today's rules: from its first access
    // to its end, never a slot kept from before it.
    if (on) GiveUpKeptSlot();
    in_transaction_ = on;
    if (on) transaction_changes_lost_ = false;
  }
  // Whether changes the file held for its transaction were discarded before
  // the transaction ended (after a fault): its commit must then fail.
  bool transaction_changes_lost() const { return transaction_changes_lost_; }
  // Table and record locks shared by every instance of this file.
  int lock_nesting() const { return id_locks_.nesting(); }
  // 0, or the operating system's error when the id's lock is not had.
  int LockId(uint32_t id);
  // Returns whether the id is no longer locked by this file.
  bool UnlockId(uint32_t id);
  int IdLockCount(uint32_t id) const { return id_locks_.Count(id); }
  bool memory_only() const { return os_file_ == nullptr || os_file_->memory_only(); }
  OsFile* os_file() { return os_file_.get(); }
  PageCache& cache() { return cache_; }
  const PendingMap& pending_map() const { return pending_map_; }
  // True while the file holds a pending area that is not yet applied to it
  // (read through the pending map, or ignored in read mode).
  bool pending_area_unapplied() const;
  PendingAreaOutcome pending_area_outcome() const { return pending_outcome_; }

  // Releases the operation lock of a deny-none file (end of an operation);
  // the next page access checks the header again. A reader's slot may be
  // kept instead (kept_reader_slot.h): the next operation then resumes it.
  void ReleaseOperationLock();
  // Whether a reader slot is kept between operations (tests).
  bool reader_slot_kept() const { return kept_slot_.kept(); }
  // Every file starts with TransactionUnfinished as its transaction check
  // and RemoveLeftoverMarker as its commit preparation.
  void set_transaction_check(TransactionCheck check) { transaction_check_ = std::move(check); }
  void set_commit_preparation(CommitPreparation prepare) { commit_preparation_ = std::move(prepare); }
  void set_locks(std::unique_ptr<FileLocks> locks) { locks_ = std::move(locks); }

  RegionAllocator& regions() { return regions_; }

 private:
  // PageMover: moves a page to another number and fixes whatever names it.
  void MovePage(PageNumber from, PageNumber to) override;

  int OpenDevice(std::unique_ptr<BlockDevice> device, const std::string& name,
                 std::string_view owner_password);
  void SetOpenMode(uint32_t open_mode);
  // The operation lock goes now, kept or not.
  void DropOperationLock();
  // Gives up a slot kept between operations (the file then holds no
  // operation lock); a slot the running operation resumed stays its lock.
  void GiveUpKeptSlot();
  // Whether the lock held at an operation's end is a reader slot over a
  // checked header that the next operation may go on with.
  bool MayKeepReaderSlot() const;
  void ForgetCache();
  void LoadPage(CachedPage* page);
  int SizeClassOf(PageNumber n) const { return regions_.SizeClassOf(n); }

  // Header check steps (header_check.cpp).
  HeaderCheck ReadDiskHeader(FileHeader* out, bool* empty_file);
  // Whether the path the file was opened by still names the open file.
  bool StillNamedByPath();
  bool IsInterruptedCreation(const uint8_t* bytes, size_t got);
  HeaderCheck CheckPendingArea(const FileHeader& disk);
  bool ApplyPendingArea();
  bool ResetPendingRange(FileHeader base, bool flush_first);

  // Commit steps (commit.cpp).
  void AssignPlaces();
  void Assign(CachedPage* page, int size_class);
  void BuildImage(CachedPage* page);
  void EncodeRecords(CachedPage* page);
  void KeepWritten(CachedPage* page);
  // Compact pages (compact_pages.cpp).
  void ExpandIfCompact(CachedPage* page);
  void CompactIdlePages();
  void CompactPassedLeaves();
  void CompactDirtyLeaf(CachedPage* page);
  void WritePageImages();
  void WriteHome(std::vector<CachedPage*> pages);
  void WriteHeaderBlock(uint64_t offset, const FileHeader& header);
  int FinishFailedCommit(uint32_t error, const FileHeader* restore);
  bool WriteInitialHeader();
  void ReleaseCommitLock();

  std::unique_ptr<OsFile> os_file_;
  std::unique_ptr<FileLocks> locks_;
  TransactionCheck transaction_check_;
  CommitPreparation commit_preparation_;
  uint32_t open_mode_ = kShareDenyNone;
  bool shared_access_ = true;
  bool deny_write_ = false;
  bool read_mode_ = false;
  bool opened_ = false;
  bool modified_ = false;
  bool header_valid_ = false;
  bool header_known_ = false;  // a header was read (or a new file seen)
  bool on_disk_header_ = true;  // false while the file on disk is empty
  bool operation_locked_ = false;
  bool operation_lock_is_reader_ = false;  // the operation lock is a reader slot
  KeptReaderSlot kept_slot_;
  bool reader_range_locked_ = false;
  bool in_transaction_ = false;
  bool transaction_changes_lost_ = false;
  bool phase1_done_ = false;
  // While a commit places its pages, only moves fetch them, and those need
  // a page's first key alone: compact pages stay compact.
  bool placing_ = false;
  // The dirty bytes at the last compaction of idle pages (compact_pages.cpp).
  size_t compacted_at_ = 0;
  // Leaves appends have left behind since the last operation (NotePassedLeaf).
  std::vector<PageNumber> passed_leaves_;
  IdLocks id_locks_;
  std::string owner_password_;  // for a reopen
  FileHeader header_;
  // The last header bytes read from offset 0 that decoded to a well-formed
  // header, and that header: a deny-none file reads the header at every
  // operation, and while no other process commits it reads the same bytes.
  std::array<uint8_t, kHeaderBytes> last_disk_bytes_{};
  FileHeader last_disk_header_;
  bool last_disk_known_ = false;
  FileHeader committed_header_;  // the header a commit's phase 2 writes
  FileHeader phase1_original_;   // the header before a finished phase 1
  uint64_t old_end_ = 0;
  // End of data of the state that is durable on disk. Deletions lower the
  // in-memory end before a commit; every slot below this end may still hold
  // a live page of the durable state and is only ever overwritten through
  // the pending area.
  uint64_t committed_end_ = kHeaderBytes;
  PageNumber next_temp_page_ = -1;
  PageCache cache_;
  PendingMap pending_map_;
  PendingAreaOutcome pending_outcome_ = PendingAreaOutcome::kNone;
  std::string opened_path_;  // absolute, as the file was opened
  std::vector<PageNumber> freed_slots_;
  RegionAllocator regions_;
  std::vector<RecordView> views_;        // scratch for encoding
  std::vector<uint8_t> encode_buffer_;   // scratch for encoding
  std::vector<uint8_t> read_buffer_;     // scratch for page reads
  DecodedPage decoded_;                  // scratch for decoding
  std::vector<TreeRecord*> loaded_;      // scratch for decoding
};

}  // namespace kv::engine
