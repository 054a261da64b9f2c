/*
 * Keeps a hint listed once in the page of its record; another record of the same page only
 * replaces the pointer.
 */
#include "engine/store/record_hint.h"

namespace kv::engine {

void RecordHint::Set(TreeRecord* record) {
  CachedPage* page = record != nullptr ? record->page() : nullptr;
  if (page != page_) {
    Clear();
    if (page == nullptr) return;
    page->Attach(this);
    page_ = page;
  }
  record_ = page != nullptr ? record : nullptr;
}

void RecordHint::Clear() {
  if (page_ != nullptr) page_->Unlink(this);
  page_ = nullptr;
  record_ = nullptr;
}

}  // namespace kv::engine
