// CachedPage: one page of the record tree while it is in the page cache.
//
// A cached page owns its records (an InPageTree), its level and size
// estimate, the image built for it by a commit until that image is written
// home, and the bookkeeping of the cache: the dirty flag, its links in the
// clean or the dirty list and the bytes the cache charged for it. Every
// change of its records or image tells the cache its new footprint. Cursors
// positioned on its records are listed in it, so that the page can make them
// let go (keep a key copy) before its records are freed or moved elsewhere.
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

  // The image a commit built for this page; empty when none. Whoever
  // changes it calls Recharge.
  std::vector<uint8_t>& image() { return image_; }
  bool has_image() const { return !image_.empty(); }
  // Frees the image.
  void ClearImage();

  // The bytes the page holds in memory: itself, a node per record, the
  // record bytes with their share of the estimate, and its image.
  size_t Footprint() const {
    return sizeof(CachedPage) + records_.size() * sizeof(TreeRecord) + size_estimate_ +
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
  uint32_t size_estimate_ = kEmptyPageEstimate;
  InPageTree records_;
  std::vector<uint8_t> image_;
  PageAttachment* attachments_ = nullptr;

  // Cache bookkeeping.
  PageCache* cache_ = nullptr;  // the cache holding the page, or null
  size_t charged_ = 0;          // the footprint the cache counts for it
  int pins_ = 0;
  CachedPage* list_prev_ = nullptr;
  CachedPage* list_next_ = nullptr;
};

}  // namespace kv::engine
