/*
 * Moves a page between two forms, a tree of records and an encoded image, and keeps its size
 * estimate and its charge in the cache in step. Compact goes from records to image and Expand goes
 * back. Changes to the records or image here end in Recharge, directly or through
 * RecomputeEstimate. Attached cursors form an intrusive list that is emptied before the destructor
 * frees the records.
 */
#include "engine/store/cached_page.h"

#include <cstring>

#include "engine/store/engine_fault.h"
#include "engine/store/faults.h"
#include "engine/store/file_header.h"
#include "engine/store/page_cache.h"
#include "engine/store/page_image.h"

namespace kv::engine {

void CachedPage::Recharge() {
  if (cache_ != nullptr) cache_->Recharge(this);
}

void CachedPage::ClearImage() {
  // The swap gives the memory back; clear() would keep the capacity, which Footprint counts.
  std::vector<uint8_t>().swap(image_);
  Recharge();
}

// Taken from the image's size class, not image_.size(), which also counts a shape stored behind
// the image.
size_t CachedPage::image_length() const {
  return image_.empty() ? 0 : static_cast<size_t>(ImageSizeClass(image_.data())) * kPageUnit;
}

void CachedPage::Compact(const std::vector<TreeRecord*>& in_order, bool keep_shape) {
  if (!is_leaf() || has_attachments() || in_order.empty() || image_length() != image_.size()) {
    Fault(kFaultNotInPage);
  }
  if (keep_shape) {
    std::vector<uint16_t> shape;
    records_.Shape(&shape);
    const size_t at = image_.size();
    image_.reserve(at + shape.size() * sizeof(uint16_t));  // exactly: no spare room
    image_.resize(at + shape.size() * sizeof(uint16_t));
    std::memcpy(image_.data() + at, shape.data(), shape.size() * sizeof(uint16_t));
  }
  // The first record stays as a copy of its own: kept, a record of an arena
  // would keep the whole arena alive.
  TreeRecord* first = TreeRecord::Make(in_order.front()->bytes(), in_order.front()->key_length());
  first->set_child(in_order.front()->child());
  // Frees the records in_order points to, so the first had to be copied before.
  records_.FreeAll();
  records_.Insert(first, this);
  compact_ = true;
  Recharge();
}

// Without the shape, Expand takes its BuildDecoded branch and leaves reexpanded_ as it was.
void CachedPage::ForgetShape() {
  image_.resize(image_length());
  Recharge();
}

void CachedPage::Expand(DecodedPage* decoded, std::vector<TreeRecord*>* records, bool keep_image,
                        bool for_change) {
  const size_t length = image_length();
  DecodePage(image_.data(), length, ImageSizeClass(image_.data()), decoded);
  // Checked before the page is changed in any way.
  if (decoded->level != level_ || decoded->records.empty()) Fault(kFaultNotInPage);
  const bool shaped = image_.size() > length;
  const bool linked = shaped || for_change;
  RecordArena::Build(decoded, records, linked);
  records_.FreeAll();  // the first record, kept while compact
  if (shaped) {
    std::vector<uint16_t> shape((image_.size() - length) / sizeof(uint16_t));
    std::memcpy(shape.data(), image_.data() + length, shape.size() * sizeof(uint16_t));
    records_.BuildShaped(*records, shape, this);
  } else {
    records_.BuildDecoded(*records, this);
  }
  compact_ = false;
  reexpanded_ = reexpanded_ || shaped;
  if (keep_image) {
    image_.resize(length);
  } else {
    std::vector<uint8_t>().swap(image_);
  }
  if (dirty_) {
    Recharge();  // the estimate it had stays: its records are the same
  } else {
    RecomputeEstimate();
  }
}

CachedPage::~CachedPage() {
  // Cursors must let go while their records still exist, so this comes before FreeAll.
  DetachAll();
  records_.FreeAll();
}

void CachedPage::RecomputeEstimate() {
  size_estimate_ = kEmptyPageEstimate +
                   static_cast<uint32_t>(records_.SetPage(this, record_overhead()));
  Recharge();
}

void CachedPage::InsertRecord(TreeRecord* r) {
  records_.Insert(r, this);
  size_estimate_ += r->length() + record_overhead();
  Recharge();
}

void CachedPage::RemoveRecord(TreeRecord* r) {
  records_.Remove(r);
  const uint32_t share = r->length() + record_overhead();
  // Stops at the empty page's 13: with an estimate of 30, removing a 20-byte leaf record (share
  // 25) gives 13, not 5.
  size_estimate_ = size_estimate_ > kEmptyPageEstimate + share ? size_estimate_ - share
                                                               : kEmptyPageEstimate;
  Recharge();
}

void CachedPage::Attach(PageAttachment* a) {
  a->prev_ = nullptr;
  a->next_ = attachments_;
  if (attachments_ != nullptr) attachments_->prev_ = a;
  attachments_ = a;
}

// The attachment must be in this page's list: a null prev_ is taken to mean the head, so a stray
// one would overwrite attachments_.
void CachedPage::Unlink(PageAttachment* a) {
  if (a->prev_ != nullptr) {
    a->prev_->next_ = a->next_;
  } else {
    attachments_ = a->next_;
  }
  if (a->next_ != nullptr) a->next_->prev_ = a->prev_;
  a->prev_ = a->next_ = nullptr;
}

void CachedPage::DetachAll() {
  while (attachments_ != nullptr) {
    PageAttachment* a = attachments_;
    a->DetachFromPage();
    if (attachments_ == a) Unlink(a);  // never loop on an attachment that stayed
  }
}

}  // namespace kv::engine
