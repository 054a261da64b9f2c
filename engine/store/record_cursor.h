// RecordCursor: a position in the record tree that survives page changes.
//
// While attached, a cursor points at a record of a cached page and is listed
// in that page. Whenever the page is about to lose its records (eviction, a
// commit, a split, a deletion in it, a change by another process), the cursor
// detaches: it keeps a private key-only copy of its record and re-attaches
// itself by key (RecordTree::CursorCurrent) at its next use. A cursor whose
// record was deleted meanwhile re-attaches to nothing.
#pragma once

#include "engine/store/cached_page.h"
#include "engine/store/tree_record.h"

namespace kv::engine {

class PhysicalFile;

class RecordCursor : private PageAttachment {
 public:
  explicit RecordCursor(PhysicalFile* file) : file_(file) {}
  ~RecordCursor();
  RecordCursor(const RecordCursor&) = delete;
  RecordCursor& operator=(const RecordCursor&) = delete;

  PhysicalFile* file() const { return file_; }
  bool attached() const { return page_ != nullptr; }
  CachedPage* page() const { return page_; }
  // The record while attached, else null.
  TreeRecord* record() const { return record_; }
  // The key copy while detached from a record, else null.
  const TreeRecord* detached_copy() const { return copy_; }

 private:
  friend class RecordTree;

  // Points the cursor at a record that is in a cached page.
  void AttachTo(TreeRecord* record);
  // Leaves the cursor on nothing.
  void Clear();
  // Leaves the cursor detached on a key copy (ownership passes).
  void SetCopy(TreeRecord* copy);
  // Takes the key copy out (ownership passes to the caller).
  TreeRecord* TakeCopy();
  void DetachFromPage() override;
  const TreeRecord* AttachedRecord() const override { return record_; }

  PhysicalFile* file_;
  CachedPage* page_ = nullptr;
  TreeRecord* record_ = nullptr;
  TreeRecord* copy_ = nullptr;
};

}  // namespace kv::engine
