// RecordHint: a remembered record of a cached page, forgotten as soon as the
// page is about to lose its records.
//
// A hint is a weak position: while it holds a record, that record is in the
// tree of a cached page and unchanged in key; when the page detaches its
// attachments (eviction, a commit, a split, a deletion in it, a change by
// another process) the hint simply becomes empty. It never allocates, and an
// empty hint only means the caller must search the tree instead.
#pragma once

#include "engine/store/cached_page.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

class RecordHint : private PageAttachment {
 public:
  RecordHint() = default;
  ~RecordHint() { Clear(); }
  RecordHint(const RecordHint&) = delete;
  RecordHint& operator=(const RecordHint&) = delete;

  // The remembered record, or null.
  TreeRecord* record() const { return record_; }
  CachedPage* page() const { return page_; }

  // Remembers `record` when it is in a cached page, else forgets.
  void Set(TreeRecord* record);
  void Clear();

 private:
  void DetachFromPage() override { Clear(); }
  const TreeRecord* AttachedRecord() const override { return record_; }

  CachedPage* page_ = nullptr;
  TreeRecord* record_ = nullptr;
};

}  // namespace kv::engine
