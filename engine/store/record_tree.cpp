#include "engine/store/record_tree.h"
#include "engine/store/faults.h"

#include <vector>

#include "engine/store/engine_fault.h"

namespace kv::engine {

namespace {

std::vector<uint8_t> CopyKey(KeyView key) { return {key.begin(), key.end()}; }

}  // namespace

// The pages from the root down to a leaf, pinned so that they survive the
// fetches of a deletion; seps[j] is the separator in pages[j] that leads to
// pages[j + 1].
struct RecordTree::Path {
  std::vector<CachedPage*> pages;
  std::vector<TreeRecord*> seps;

  ~Path() {
    for (CachedPage* p : pages) {
      if (p != nullptr) PageCache::Unpin(p);
    }
  }
  void Add(CachedPage* page) {
    PageCache::Pin(page);
    pages.push_back(page);
  }
  void Forget(size_t j) {
    PageCache::Unpin(pages[j]);
    pages[j] = nullptr;
  }
};

CachedPage* RecordTree::Child(CachedPage* page, const TreeRecord* separator) {
  return ChildNumbered(page, separator->child());
}

CachedPage* RecordTree::ChildNumbered(CachedPage* page, PageNumber number) {
  const uint8_t level = page->level();
  CachedPage* child = file_->FetchPage(number);
  // A level that does not step down by one would let a damaged file send a
  // descent round in a circle.
  if (child->level() + 1 != level) Fault(kFaultTreeLevels);
  return child;
}

CachedPage* RecordTree::DescendTo(KeyView key, uint8_t level) {
  CachedPage* page = file_->RootPage();
  if (page->level() < level) Fault(kFaultTreeLevels);
  while (page->level() > level) {
    PageNumber child;
    if (!page->records().ChildAtMost(key, &child)) child = page->records().FirstChild();
    page = ChildNumbered(page, child);
  }
  return page;
}

TreeRecord* RecordTree::FindExact(KeyView key) { return FindExactFrom(file_->RootPage(), key); }

TreeRecord* RecordTree::FindExactFrom(CachedPage* page, KeyView key) {
  while (!page->is_leaf()) {
    PageNumber child;
    if (!page->records().ChildAtMost(key, &child)) return nullptr;
    page = ChildNumbered(page, child);
  }
  TreeRecord* r = page->records().LastAtMost(key);
  return r != nullptr && !r->is_sentinel() && CompareKeys(r->key(), key) == 0 ? r : nullptr;
}

TreeRecord* RecordTree::FindLastBelow(KeyView key) {
  CachedPage* page = file_->RootPage();
  for (;;) {
    TreeRecord* r = page->records().LastBelow(key);
    if (r == nullptr) return nullptr;
    if (page->is_leaf()) return r->is_sentinel() ? nullptr : CheckedBelow(r, key);
    page = Child(page, r);
  }
}

TreeRecord* RecordTree::FirstAboveIn(CachedPage* page, KeyView key) {
  if (page->is_leaf()) return page->records().FirstAbove(key);
  TreeRecord* at_most = page->records().LastAtMost(key);
  TreeRecord* above = at_most != nullptr ? InPageTree::Next(at_most) : page->records().First();
  const PageNumber next_child = above != nullptr ? above->child() : 0;
  const uint8_t page_level = page->level();
  if (at_most != nullptr) {
    if (TreeRecord* r = FirstAboveIn(Child(page, at_most), key)) return r;
  }
  if (above == nullptr) return nullptr;
  // Everything under the next separator lies above key: the answer is at
  // the left edge of that subtree. Walking the edge (rather than searching
  // both children again at every level) keeps a damaged tree from making
  // the search exponential.
  page = file_->FetchPage(next_child);
  if (page->level() + 1 != page_level) Fault(kFaultTreeLevels);
  while (!page->is_leaf()) {
    const uint8_t level = page->level();
    TreeRecord* first = page->records().First();
    if (first == nullptr) return nullptr;
    page = file_->FetchPage(first->child());
    if (page->level() + 1 != level) Fault(kFaultTreeLevels);
  }
  return page->records().FirstAbove(key);
}

TreeRecord* RecordTree::FindFirstAbove(KeyView key) {
  // The root is fetched either way: it runs the header check, which drops
  // every cached page (and so the remembered record) when the file changed.
  CachedPage* root = file_->RootPage();
  TreeRecord* found = SuccessorOfLastFound(key);
  if (found == nullptr) found = FirstAboveIn(root, key);
  last_found_.Set(found);
  return CheckedAbove(found, key);
}

TreeRecord* RecordTree::CheckedAbove(TreeRecord* found, KeyView key) {
  if (found != nullptr && CompareKeys(found->key(), key) <= 0) Fault(kFaultKeyOrder);
  return found;
}

TreeRecord* RecordTree::CheckedBelow(TreeRecord* found, KeyView key) {
  if (found != nullptr && CompareKeys(found->key(), key) >= 0) Fault(kFaultKeyOrder);
  return found;
}

// The in-page successor of the remembered record when that record's key is
// `key`: the same answer a descent gives, since a leaf holds a contiguous
// run of the tree's records. Null when the hint does not apply.
TreeRecord* RecordTree::SuccessorOfLastFound(KeyView key) {
  TreeRecord* last = HintedRecord(last_found_, key);
  return last != nullptr ? InPageTree::Next(last) : nullptr;
}

TreeRecord* RecordTree::HintedRecord(const RecordHint& hint, KeyView key) {
  TreeRecord* r = hint.record();
  if (r == nullptr || !r->page()->is_leaf()) return nullptr;
  if (CompareKeys(r->key(), key) != 0) return nullptr;
  // Fetch the leaf as a descent would, so the cache sees it used; should the
  // fetch evict it, the hint is gone and a descent answers.
  CachedPage* leaf = hint.page();
  if (file_->FetchPage(leaf->number()) != leaf || hint.record() != r) return nullptr;
  return r;
}

TreeRecord* RecordTree::FindExactRemembered(KeyView key, size_t slot) {
  return FindExactThrough(key, remembered_[slot % kRememberedLookups]);
}

TreeRecord* RecordTree::FindExactHinted(KeyView key, RecordHint& hint) {
  // A reader never looks the same record up twice in one operation; keeping
  // the hint would only cost it the attaching.
  if (file_->read_mode()) return FindExact(key);
  return FindExactThrough(key, hint);
}

TreeRecord* RecordTree::FindExactThrough(KeyView key, RecordHint& hint) {
  // The header check comes first: a change by another process drops the
  // cache, and with it the hint. The root is fetched only for a descent.
  file_->CheckHeaderForRoot();
  if (TreeRecord* r = HintedRecord(hint, key)) return r;
  TreeRecord* found = FindExactFrom(file_->RootPage(), key);
  hint.Set(found);
  return found;
}

TreeRecord* RecordTree::FindFirstAbove(const TreeRecord* record) {
  if (record->in_tree()) {
    if (TreeRecord* next = InPageTree::Next(record)) return CheckedAbove(next, record->key());
  }
  const std::vector<uint8_t> key = CopyKey(record->key());
  return FindFirstAbove(KeyView(key));
}

bool RecordTree::NeedsSplit(uint32_t estimate, size_t records) {
  return estimate > kSplitEstimate ||
         (estimate > kSplitEstimateManyRecords && records > kSplitManyRecords);
}

void RecordTree::Insert(TreeRecord* record) {
  RecordPtr owner(record);
  if (file_->read_mode()) Fault(kFaultInsertReadMode);
  InsertAt(owner.release(), 0);
}

void RecordTree::InsertAppending(TreeRecord* record) {
  RecordPtr owner(record);
  if (file_->read_mode()) Fault(kFaultInsertReadMode);
  InsertAt(owner.release(), 0, true);
}

bool RecordTree::InsertUnique(TreeRecord* record, bool appending) {
  RecordPtr owner(record);
  if (file_->read_mode()) Fault(kFaultInsertReadMode);
  return InsertAt(owner.release(), 0, appending, true);
}

bool RecordTree::InsertAt(TreeRecord* record, uint8_t level, bool appending, bool unique) {
  RecordPtr owner(record);
  CachedPage* page = DescendTo(record->key(), level);
  if (unique) {
    // A record with an equal key would lie in the leaf the descent reached.
    const TreeRecord* at = page->records().LastAtMost(record->key());
    if (at != nullptr && CompareKeys(at->key(), record->key()) == 0) return false;
  }
  page->InsertRecord(record);
  owner.release();
  file_->MarkDirty(page);
  if (!NeedsSplit(page->size_estimate(), page->records().size())) return true;
  Split(page);
  // The appends go on in the page split off this leaf and leave it behind.
  if (appending && page->is_leaf() && record->page() != page) file_->NotePassedLeaf(page->number());
  return true;
}

void RecordTree::SplitCheck(CachedPage* page) {
  if (NeedsSplit(page->size_estimate(), page->records().size())) Split(page);
}

void RecordTree::Split(CachedPage* page) {
  if (page->records().size() <= 1) Fault(kFaultSplitTooSmall);
  page->DetachAll();
  file_->MarkDirty(page);
  if (page->number() == static_cast<PageNumber>(file_->header().rootPage)) {
    // The root keeps its number: its records move to a new page one level
    // down, and the root becomes an index page above it.
    CachedPage* moved = file_->NewPage(page->level());
    moved->records().TakeAll(&page->records());
    moved->RecomputeEstimate();
    page->set_level(static_cast<uint8_t>(page->level() + 1));
    page->RecomputeEstimate();
    page->InsertRecord(TreeRecord::MakeKeyCopy(*moved->records().First(), moved->number()));
    page = moved;
  }
  CachedPage* right = file_->NewPage(page->level());
  TreeRecord* split = page->records().SplitAtRoot(&right->records(), right);
  CachedPage* fewer = page->records().size() < right->records().size() ? page : right;
  fewer->records().Insert(split, fewer);
  page->RecomputeEstimate();
  right->RecomputeEstimate();
  InsertAt(TreeRecord::MakeKeyCopy(*right->records().First(), right->number()),
           static_cast<uint8_t>(page->level() + 1));
  SplitCheck(page);
  SplitCheck(right);
}

void RecordTree::Delete(TreeRecord* record) {
  if (file_->read_mode()) Fault(kFaultDeleteReadMode);
  if (record == nullptr || !record->in_tree() || record->is_sentinel()) Fault(kFaultNotInPage);
  CachedPage* page = record->page();
  if (page != nullptr && page->is_leaf() && InPageTree::Prev(record) != nullptr) {
    // Not its leaf's first record: the leaf keeps its first key and at
    // least one record, so no separator changes and no page is freed; the
    // descent would only find the leaf the record already names.
    page->DetachAll();
    page->RemoveRecord(record);
    TreeRecord::Free(record);
    file_->MarkDirty(page);
    file_->ReleaseFreedSlots();
    return;
  }
  const std::vector<uint8_t> key = CopyKey(record->key());
  Path path;
  {
    PagePin keep(record->page());  // the caller's record must survive the descent
    CachedPage* page = file_->RootPage();
    path.Add(page);
    while (!page->is_leaf()) {
      TreeRecord* s = page->records().LastAtMost(key);
      if (s == nullptr) Fault(kFaultNotInPage);
      path.seps.push_back(s);
      page = Child(page, s);
      path.Add(page);
    }
    if (record->page() != page) Fault(kFaultNotInPage);
  }
  CachedPage* leaf = path.pages.back();
  leaf->DetachAll();
  leaf->RemoveRecord(record);
  TreeRecord::Free(record);
  file_->MarkDirty(leaf);
  FixChild(&path, path.pages.size() - 1);
  file_->ReleaseFreedSlots();
}

// pages[j] lost a record; keep the separator that leads to it equal to its
// first key, or remove it when the page is empty.
void RecordTree::FixChild(Path* path, size_t j) {
  if (j == 0) return;  // the root has no separator
  CachedPage* child = path->pages[j];
  TreeRecord* sep = path->seps[j - 1];
  const uint8_t parent_level = path->pages[j - 1]->level();
  if (!child->records().empty()) {
    TreeRecord* first = child->records().First();
    if (CompareKeys(first->key(), sep->key()) <= 0) return;
    RecordPtr fresh(TreeRecord::MakeKeyCopy(*first, child->number()));
    RemoveSeparator(path, j - 1);
    InsertAt(fresh.release(), parent_level);
    return;
  }
  path->Forget(j);
  file_->FreePage(child);
  RemoveSeparator(path, j - 1);
}

void RecordTree::RemoveSeparator(Path* path, size_t j) {
  CachedPage* page = path->pages[j];
  TreeRecord* sep = path->seps[j];
  page->RemoveRecord(sep);
  TreeRecord::Free(sep);
  file_->MarkDirty(page);
  FixChild(path, j);
}

void RecordTree::DetachCursorsOn(CachedPage* page, const TreeRecord* record) {
  page->ForEachAttachment([&](PageAttachment* a) {
    if (a->AttachedRecord() == record) a->DetachFromPage();
  });
}

void RecordTree::CursorSet(RecordCursor* cursor, TreeRecord* record, bool insert_first) {
  cursor->Clear();
  if (record == nullptr) return;
  if (insert_first) {
    RecordPtr owner(record);
    RecordPtr copy(TreeRecord::MakeKeyCopy(*record));
    Insert(owner.release());
    cursor->SetCopy(copy.release());
    return;
  }
  if (record->in_tree()) {
    cursor->AttachTo(record);
  } else {
    cursor->SetCopy(TreeRecord::MakeKeyCopy(*record));
  }
}

TreeRecord* RecordTree::CursorCurrent(RecordCursor* cursor) {
  if (const HeaderCheck rc = file_->RefreshHeader(true); rc != HeaderCheck::kOk) {
    Fault(HeaderFault(rc, kFaultCursorHeader));
  }
  if (!cursor->attached() && cursor->detached_copy() != nullptr) {
    RecordPtr copy(cursor->TakeCopy());
    if (TreeRecord* found = FindExact(copy->key())) cursor->AttachTo(found);
  }
  TreeRecord* r = cursor->record();
  return r != nullptr && !r->is_sentinel() ? r : nullptr;
}

void RecordTree::CursorInsert(RecordCursor* cursor, TreeRecord* record) {
  RecordPtr owner(record);
  if (file_->read_mode()) Fault(kFaultCursorInsertReadMode);
  if (const HeaderCheck rc = file_->RefreshHeader(true); rc != HeaderCheck::kOk) {
    Fault(HeaderFault(rc, kFaultCursorInsertHeader));
  }
  if (CachedPage* page = cursor->page()) {
    // Straight into the cursor's leaf unless that would need a split; the
    // record must not sort before the leaf's first key (its separator).
    const bool fits = page->is_leaf() &&
                      !NeedsSplit(page->size_estimate() + record->length() + kLeafRecordOverhead,
                                  page->records().size() + 1) &&
                      CompareKeys(record->key(), page->records().First()->key()) > 0;
    if (fits) {
      page->InsertRecord(record);
      owner.release();
      file_->MarkDirty(page);
      cursor->AttachTo(record);
      return;
    }
  }
  RecordPtr copy(TreeRecord::MakeKeyCopy(*record));
  InsertAt(owner.release(), 0);
  cursor->Clear();
  if (TreeRecord* found = FindExact(copy->key())) {
    cursor->AttachTo(found);
  } else {
    cursor->SetCopy(copy.release());
  }
}

void RecordTree::CursorDeleteAndBack(RecordCursor* cursor) {
  if (file_->read_mode()) Fault(kFaultCursorDeleteReadMode);
  TreeRecord* r = CursorCurrent(cursor);
  if (r == nullptr) return;
  CachedPage* page = cursor->page();
  if (TreeRecord* before = InPageTree::Prev(r)) {
    // Not the page's first record: no separator changes.
    cursor->AttachTo(before);
    DetachCursorsOn(page, r);
    page->RemoveRecord(r);
    TreeRecord::Free(r);
    file_->MarkDirty(page);
    return;
  }
  const std::vector<uint8_t> key = CopyKey(r->key());
  TreeRecord* below = FindLastBelow(key);
  cursor->SetCopy(below != nullptr ? TreeRecord::MakeKeyCopy(*below) : TreeRecord::MakeZeroed(0, 0));
  if (TreeRecord* target = FindExact(key)) Delete(target);
}

}  // namespace kv::engine
