#include "engine/store/cached_page.h"

#include "engine/store/page_cache.h"

namespace kv::engine {

void CachedPage::Recharge() {
  if (cache_ != nullptr) cache_->Recharge(this);
}

void CachedPage::ClearImage() {
  std::vector<uint8_t>().swap(image_);
  Recharge();
}

CachedPage::~CachedPage() {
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
