/*
 * Walks a page tree from its root and gathers what is wrong with it, together with a digest of its
 * content. Run takes a fresh header and goes on only if the regions and the root can be used;
 * Visit then loads pages depth-first and hands leaves to CheckLeaf, and CheckSlots compares the
 * pages met with the slots of each region. The steps share the report, the last key, the expected
 * first key and one read buffer, so their order matters. A Checker serves one run, because Run
 * moves the report out.
 */
#include "engine/check/integrity_checker.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "engine/store/cached_page.h"
#include "engine/store/engine_fault.h"
#include "engine/store/page_image.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

namespace {

// Shows at most 24 bytes, two digits each: the bytes 4F 0A give 4f0a, and a key of 30 bytes gives
// 48 digits and three dots.
std::string Hex(KeyView key) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < key.size() && i < 24; ++i) {
    s += digits[key[i] >> 4];
    s += digits[key[i] & 15];
  }
  if (key.size() > 24) s += "...";
  return s.empty() ? "<empty>" : s;
}

class Checker {
 public:
  // regions_ is given the address of header_, so header_ must be declared before it, and the
  // assignment in Run changes the header that regions_ looks at.
  explicit Checker(PhysicalFile& file)
      : file_(file), header_(file.header()), regions_(&header_, nullptr) {}

  IntegrityReport Run() {
    if (file_.RefreshHeader(true) != HeaderCheck::kOk) {
      Problem("the header cannot be read");
      return std::move(report_);
    }
    header_ = file_.header();
    // A new file (nothing committed yet, perhaps only its empty header on
    // disk) has nothing more to check.
    if (header_.changeCount == 0 && EndOfData(header_) == kHeaderBytes) {
      report_.content_digest = digest_.value();
      return std::move(report_);
    }
    if (!file_.pending_map().empty()) {
      report_.notes.push_back("a complete pending area: recovery will apply it (checked as the file "
                              "will be then)");
    }
    if (!CheckHeader()) return std::move(report_);
    const PageNumber root = static_cast<PageNumber>(header_.rootPage);
    // -1 stands for a level not known yet: the root sets the number of levels, and each child must
    // then be one below its parent.
    Visit(root, -1, true);
    CheckSlots();
    report_.content_digest = digest_.value();
    return std::move(report_);
  }

 private:
  void Problem(std::string text) {
    if (report_.problems.size() < kMaxReportedProblems) report_.problems.push_back(std::move(text));
  }

  // Only malformed regions or a root outside them return false, since the walk cannot find pages
  // without them. The other findings are noted and the walk still runs.
  bool CheckHeader() {
    if (!RegionsWellFormed(header_)) {
      Problem("regions are not ascending, disjoint whole pages");
      return false;
    }
    if (header_.regionStart[1] != 0) Problem("region 1 does not start at page 0");
    const uint64_t end = EndOfData(header_);
    // PendingAreaLeft adds a note when it returns true, so it has to stay last in the condition:
    // it runs only when the range really differs from the end of data and no pending map is in
    // use.
    if (file_.pending_map().empty() &&
        (header_.pendingStart != end || header_.pendingEnd != end) && !PendingAreaLeft()) {
      Problem("pending range " + std::to_string(header_.pendingStart) + ".." +
              std::to_string(header_.pendingEnd) + " is not the end of data " +
              std::to_string(end));
    }
    if (header_.lastId[0] >= 0xFE) Problem("identifier counter exhausted");
    if (BlockDevice* device = file_.os_file()->device()) {
      uint64_t size = 0;
      if (device->Size(&size) && size < end) {
        Problem("file of " + std::to_string(size) + " bytes is shorter than its end of data " +
                std::to_string(end));
      }
    }
    if (regions_.SizeClassOf(static_cast<PageNumber>(header_.rootPage)) == 0) {
      Problem("root page " + std::to_string(header_.rootPage) + " lies in no region");
      return false;
    }
    return true;
  }

  // A pending area that the look ignored and recovery will discard: a note.
  bool PendingAreaLeft() {
    const std::string area = "pending area " + std::to_string(header_.pendingStart) + ".." +
                             std::to_string(header_.pendingEnd);
    switch (file_.pending_area_outcome()) {
      case PendingAreaOutcome::kIncomplete:
        report_.notes.push_back(area + " is incomplete (a commit cut short): recovery will discard it");
        return true;
      case PendingAreaOutcome::kUnfinishedTransaction:
        report_.notes.push_back(area + " belongs to a transaction that did not complete (its control "
                                       "file says so, or cannot be read): recovery will discard it");
        return true;
      default:
        return false;
    }
  }

  void CheckFill(PageNumber n, size_t length) {
    const size_t stored = ImageStoredLength(buffer_.data());
    if (stored > length) return;  // the decode reports it
    for (size_t i = stored; i < length; ++i) {
      if (buffer_[i] != kPageFillByte) {
        report_.warnings.push_back("page " + std::to_string(n) + ": fill byte " + std::to_string(i) +
                                   " after the stored length " + std::to_string(stored) +
                                   " is not 0xB0");
        return;
      }
    }
  }

  // Reads and decodes page n; false (with a problem noted) when it cannot.
  bool Load(PageNumber n, int size_class, DecodedPage* page, uint16_t* stored_estimate) {
    const size_t length = static_cast<size_t>(size_class) * kPageUnit;
    const uint32_t home = static_cast<uint32_t>(PageOffset(static_cast<uint32_t>(n)));
    // A page that the pending map holds is read from there, yet its image must still name the home
    // offset, which is why the check below compares with home and not with at.
    const uint32_t at = file_.pending_map().Find(home).value_or(home);
    // One buffer serves the whole walk and is overwritten by each Load, while Visit goes on using
    // a parent's records after its children were loaded; so a DecodedPage must not rely on it.
    buffer_.assign(length, 0);
    try {
      if (file_.os_file()->ReadBlock(at, buffer_.data(), length) < length) {
        Problem("page " + std::to_string(n) + ": short read");
        return false;
      }
      if (ImageHomeOffset(buffer_.data()) != home) {
        Problem("page " + std::to_string(n) + ": home offset " +
                std::to_string(ImageHomeOffset(buffer_.data())) + ", expected " + std::to_string(home));
      }
      *stored_estimate = static_cast<uint16_t>(buffer_[8] | (buffer_[9] << 8));
      DecodePage(buffer_.data(), length, size_class, page);
      CheckFill(n, length);
    } catch (const EngineFault& f) {
      Problem("page " + std::to_string(n) + ": fault " + std::to_string(f.number()));
      return false;
    }
    return true;
  }

  // Depth-first, left to right, so that leaves are met in key order.
  void Visit(PageNumber n, int expected_level, bool leftmost) {
    if (report_.problems.size() >= kMaxReportedProblems) return;
    const std::string name = "page " + std::to_string(n);
    const int size_class = regions_.SizeClassOf(n);
    if (size_class == 0) {
      Problem(name + " lies in no region");
      return;
    }
    // Besides finding shared pages, this ends the recursion when a child number leads back to a
    // page above it.
    if (!visited_.insert(n).second) {
      Problem(name + " is reached twice");
      return;
    }
    ++per_class_[static_cast<size_t>(size_class)];
    ++report_.pages;
    DecodedPage page;
    uint16_t stored_estimate = 0;
    if (!Load(n, size_class, &page, &stored_estimate)) return;
    if (expected_level >= 0 && page.level != expected_level) {
      Problem(name + " has level " + std::to_string(page.level) + ", expected " +
              std::to_string(expected_level));
      return;
    }
    if (expected_level < 0) report_.levels = page.level + 1;
    if (page.records.empty()) {
      Problem(name + " holds no records");
      return;
    }
    // The flag is off for the root, which no separator leads to. It is cleared before this page
    // sets expectations for its own children, so one expect_first_ serves all levels.
    if (expect_first_pending_) {
      // The separator that led here must equal this page's first key.
      expect_first_pending_ = false;
      const KeyView first(page.records[0].data, page.records[0].key_length);
      if (CompareKeys(first, KeyView(expect_first_)) != 0) {
        Problem(name + ": first key " + Hex(first) + " differs from its separator " +
                Hex(KeyView(expect_first_)));
      }
    }
    const uint32_t overhead = page.level == 0 ? kLeafRecordOverhead : kIndexRecordOverhead;
    uint32_t estimate = kEmptyPageEstimate;
    for (const RecordView& r : page.records) estimate += r.length + overhead;
    // The page stores 16 bits, so only the low half is compared: a computed estimate of 65541
    // matches a stored 5.
    if ((estimate & 0xFFFF) != stored_estimate) {
      Problem(name + " stores size estimate " + std::to_string(stored_estimate) + ", its records give " +
              std::to_string(estimate));
    }
    if (page.level == 0) {
      CheckLeaf(name, page, leftmost);
      return;
    }
    for (size_t i = 0; i < page.records.size(); ++i) {
      const RecordView& sep = page.records[i];
      const KeyView key(sep.data, sep.key_length);
      if (sep.length != sep.key_length) Problem(name + ": separator " + Hex(key) + " carries data");
      if (i == 0 && leftmost && !key.empty()) Problem(name + ": first separator of the leftmost path is not empty");
      if (i > 0 && CompareKeys(KeyView(page.records[i - 1].data, page.records[i - 1].key_length), key) >= 0) {
        Problem(name + ": separators out of order at " + Hex(key));
      }
      expect_first_.assign(key.begin(), key.end());
      expect_first_pending_ = true;
      Visit(static_cast<PageNumber>(sep.child), page.level - 1, leftmost && i == 0);
      expect_first_pending_ = false;  // also when the child could not be read
    }
  }

  void CheckLeaf(const std::string& name, const DecodedPage& page, bool leftmost) {
    for (size_t i = 0; i < page.records.size(); ++i) {
      const RecordView& r = page.records[i];
      const KeyView key(r.data, r.key_length);
      if (r.key_length > r.length) Problem(name + ": key longer than its record");
      if (leaf_keys_seen_ == 0) {
        // The first record met must be empty and lie on the leftmost path. It is kept out of the
        // digest below whatever it holds.
        if (r.length != 0 || !leftmost) Problem("the first record of the file is not the empty sentinel");
      } else if (CompareKeys(KeyView(last_key_), key) >= 0) {
        Problem(name + ": key " + Hex(key) + " is not above the key before it " + Hex(KeyView(last_key_)));
      }
      // Taken over even from a key out of order, so one misplaced key gives one problem: with A,
      // Z, B, C only B is reported, as C is compared with B.
      last_key_.assign(key.begin(), key.end());
      if (leaf_keys_seen_ > 0) digest_.Add(r.data, r.length, r.key_length);
      ++leaf_keys_seen_;
      ++report_.leaf_records;
    }
  }

  // Every slot of every region holds exactly one page of the tree. Only
  // meaningful when the walk itself found nothing wrong.
  void CheckSlots() {
    for (int c = 1; c <= kSizeClasses; ++c) {
      const uint32_t slots = regions_.PageCount(c);
      // The list is looked at again for each region, so at most one mismatch is reported, and none
      // after any other problem.
      if (per_class_[static_cast<size_t>(c)] != slots && report_.problems.empty()) {
        Problem("region " + std::to_string(c) + " has " + std::to_string(slots) + " slots but " +
                std::to_string(per_class_[static_cast<size_t>(c)]) + " pages in the tree");
      }
    }
  }

  PhysicalFile& file_;
  FileHeader header_;
  RegionAllocator regions_;
  IntegrityReport report_;
  std::unordered_set<PageNumber> visited_;
  std::array<uint32_t, kSizeClasses + 1> per_class_{};
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> last_key_;
  std::vector<uint8_t> expect_first_;
  bool expect_first_pending_ = false;
  size_t leaf_keys_seen_ = 0;
  ContentDigest digest_;
};

}  // namespace

IntegrityReport CheckIntegrity(PhysicalFile& file) { return Checker(file).Run(); }

void ContentDigest::Add(const uint8_t* bytes, size_t length, size_t key_length) {
  // Both lengths go in before the bytes, low byte first, so that moving a byte from key to data or
  // from one record to the next changes what is hashed. A key length of 300 (0x012C) is mixed as
  // 2C, then 01. Bits above the sixteenth are not mixed.
  for (int shift = 0; shift < 16; shift += 8) Mix(static_cast<uint8_t>(key_length >> shift));
  for (int shift = 0; shift < 16; shift += 8) Mix(static_cast<uint8_t>(length >> shift));
  for (size_t i = 0; i < length; ++i) Mix(bytes[i]);
}

}  // namespace kv::engine
