// CachedPage: one page of the record tree while it is in the page cache.
//
// A cached page owns its records (an InPageTree), its level and size
// estimate, the image built for it by a commit until that image is written
// home, and the bookkeeping of the cache: the dirty flag, its links in the
// clean or the dirty list and the bytes the cache charged for it. Every
// change of its records or image tells the cache its new footprint. Cursors
// positioned on its records are listed in it, so that the page can make them
// let go (keep a key copy) before its records are freed or moved elsewhere.
//
// A leaf page nobody is positioned on may be held compact: its image (the
// exact bytes a commit writes for it) stands for its records, of which only
// the first stays in the tree, so that the page can still be found by its
// first key. A compact dirty page also keeps the shape of its in-page tree,
// so that expanding it gives back exactly the tree it had; a compact clean
// page expands as a fresh read of its image would. Compact pages cost about
// what they cost on disk; whoever uses a page's records expands it first.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/store/in_page_tree.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

class PageCache;

// Size estimate of an empty page: its 13-byte page header.
inline constexpr uint32_t kEmptyPageEstimate = 13;
// What a record adds to the estimate of a leaf and of an index page (whose
// records also carry a 4-byte child number).
inline constexpr uint32_t kLeafRecordOverhead = 5;
inline constexpr uint32_t kIndexRecordOverhead = 9;

// What a record made on its own takes beside its bytes.
inline constexpr size_t kMadeRecordFootprint = sizeof(TreeRecord) + sizeof(TreeLinks);

// Something positioned on a record of a cached page. Detach must unlink it
// from the page (CachedPage::Unlink) and stop referring to the page's records.
class PageAttachment {
 public:
  virtual void DetachFromPage() = 0;
  // The record it is positioned on.
  virtual const TreeRecord* AttachedRecord() const = 0;

 protected:
  ~PageAttachment() = default;

 private:
  friend class CachedPage;
  PageAttachment* prev_ = nullptr;
  PageAttachment* next_ = nullptr;
};

class CachedPage {
 public:
  CachedPage(PageNumber number, uint8_t level) : number_(number), level_(level) {}
  ~CachedPage();  // detaches cursors and frees the records

  CachedPage(const CachedPage&) = delete;
  CachedPage& operator=(const CachedPage&) = delete;

  PageNumber number() const { return number_; }
  uint8_t level() const { return level_; }
  void set_level(uint8_t level) { level_ = level; }
  bool is_leaf() const { return level_ == 0; }
  bool dirty() const { return dirty_; }

  InPageTree& records() { return records_; }
  const InPageTree& records() const { return records_; }

  uint32_t size_estimate() const { return size_estimate_; }
  void set_size_estimate(uint32_t e) {
    size_estimate_ = e;
    Recharge();
  }
  uint32_t record_overhead() const {
    return is_leaf() ? kLeafRecordOverhead : kIndexRecordOverhead;
  }
  // Recomputes the estimate from the records and points them at this page.
  void RecomputeEstimate();

  // Links a record in (fault kFaultDuplicateKey on an equal key) and adds its share.
  void InsertRecord(TreeRecord* r);
  // Unlinks a record of this page (fault kFaultNotInPage otherwise) and subtracts its share.
  void RemoveRecord(TreeRecord* r);

  // The image a commit built for this page, or for a clean leaf the image
  // it was read from (freed when it is changed); empty when none. Whoever
  // changes it calls Recharge.
  std::vector<uint8_t>& image() { return image_; }
  bool has_image() const { return !image_.empty(); }
  // Frees the image.
  void ClearImage();

  // Compact form (see above). Compact takes an image just built from the
  // records (`in_order`: every record of the page, in key order) and frees
  // all records but the first; `keep_shape` records the tree's shape for
  // Expand. Only a leaf without attachments may be made compact.
  bool compact() const { return compact_; }
  // Whether the page may be made compact now: a leaf with records, not
  // compact yet, that no tree operation pins and no cursor is attached to.
  bool CanCompact() const {
    return is_leaf() && !compact_ && pins_ == 0 && attachments_ == nullptr && !records_.empty();
  }
  void Compact(const std::vector<TreeRecord*>& in_order, bool keep_shape);
  // A compact page that is written home expands as a fresh read would.
  void ForgetShape();
  // Bytes of the image itself (without a shape after it).
  size_t image_length() const;
  // Rebuilds the records from the image through the caller's scratch
  // buffers; `keep_image`: the image stays, still to be written. A clean
  // page expands flat unless `for_change` (a dirty one is linked: it has
  // changed and will again).
  void Expand(DecodedPage* decoded, std::vector<TreeRecord*>* records, bool keep_image,
              bool for_change);
  // The cache's use stamp of the page (it wraps; it only orders pages for
  // compaction).
  uint32_t last_use() const { return last_use_; }
  // The page was expanded from its compact dirty form: it is used again
  // after a while, as pages of random insertions are.
  bool reexpanded() const { return reexpanded_; }

  // The bytes the page holds in memory: itself, a record (and unless the
  // page is flat its links) per record, the record bytes with their share of
  // the estimate, and its image (a compact page: itself, its first record
  // and its image with the shape).
  size_t Footprint() const {
    if (compact_) return sizeof(CachedPage) + kMadeRecordFootprint + image_.capacity();
    return sizeof(CachedPage) + records_.size() * records_.RecordFootprint() + size_estimate_ +
           image_.capacity();
  }
  // Tells the cache holding the page that its footprint changed.
  void Recharge();

  // Cursors.
  void Attach(PageAttachment* a);
  void Unlink(PageAttachment* a);
  void DetachAll();
  bool has_attachments() const { return attachments_ != nullptr; }
  template <typename F>
  void ForEachAttachment(F&& f) {
    for (PageAttachment* a = attachments_; a != nullptr;) {
      PageAttachment* next = a->next_;
      f(a);
      a = next;
    }
  }

 private:
  friend class PageCache;

  PageNumber number_;
  uint8_t level_;
  bool dirty_ = false;
  bool compact_ = false;
  bool reexpanded_ = false;
  uint32_t size_estimate_ = kEmptyPageEstimate;
  uint32_t last_use_ = 0;
  InPageTree records_;
  // The image; a compact dirty page's image is followed by the shape of its
  // tree (InPageTree::Shape), so that the page costs no more than before.
  std::vector<uint8_t> image_;
  PageAttachment* attachments_ = nullptr;

  // Cache bookkeeping.
  PageCache* cache_ = nullptr;  // the cache holding the page, or null
  size_t charged_ = 0;          // the footprint the cache counts for it
  int pins_ = 0;
  uint8_t clean_list_ = 0;  // a clean page: which of the cache's clean lists holds it
  CachedPage* list_prev_ = nullptr;
  CachedPage* list_next_ = nullptr;
};

}  // namespace kv::engine
