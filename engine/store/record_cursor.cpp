/*
 * Moves a cursor between a record in a page, an owned key copy, and nothing. Clear runs before
 * each new position, unlinking the page and freeing the old copy.
 */
#include "engine/store/record_cursor.h"

#include <utility>

namespace kv::engine {

RecordCursor::~RecordCursor() { Clear(); }

void RecordCursor::AttachTo(TreeRecord* record) {
  Clear();
  page_ = record->page();
  record_ = record;
  page_->Attach(this);
}

void RecordCursor::Clear() {
  if (page_ != nullptr) page_->Unlink(this);
  page_ = nullptr;
  record_ = nullptr;
  TreeRecord::Free(std::exchange(copy_, nullptr));
}

void RecordCursor::SetCopy(TreeRecord* copy) {
  Clear();
  copy_ = copy;
}

TreeRecord* RecordCursor::TakeCopy() { return std::exchange(copy_, nullptr); }

void RecordCursor::DetachFromPage() {
  // The key is copied first, while record_ still points at it.
  TreeRecord* copy = TreeRecord::MakeKeyCopy(*record_);
  page_->Unlink(this);
  page_ = nullptr;
  record_ = nullptr;
  copy_ = copy;
}

}  // namespace kv::engine
