// RecordTree: the one ordered tree of byte records of a Velmarix file.
//
// A B+tree over the pages of a PhysicalFile: leaf pages (level 0) hold the
// records, index pages hold one separator per child, a key-only copy of the
// child's first record with the child's page number. The first record of the
// file is the empty sentinel, which sorts first, is never deleted and is
// never returned by a search. Guarantees kept by every change:
//   - records are in strict key order across the whole tree (equal keys are
//     refused with fault kFaultDuplicateKey);
//   - every separator equals the first key of its child, and the first
//     separator of every index page on the leftmost path is the empty key;
//   - a page is split when its size estimate exceeds 15094 bytes, or 4096
//     bytes with more than 20 records, at the root of its in-page tree;
//     the root keeps its page number when it splits;
//   - a page left empty by a deletion is freed and its separator removed;
//     index pages are never merged and the tree never loses height.
//
// A record returned by a search stays valid until the next page access.
// Records handed to Insert, CursorSet (inserting) and CursorInsert belong to
// the tree from then on, also when the call fails.
#pragma once

#include <vector>

#include "engine/store/physical_file.h"
#include "engine/store/record_cursor.h"
#include "engine/store/record_hint.h"
#include "engine/store/tree_record.h"
#include "engine/store/faults.h"

namespace kv::engine {

// Split thresholds of a page's size estimate.
inline constexpr uint32_t kSplitEstimate = 15094;
inline constexpr uint32_t kSplitEstimateManyRecords = 4096;
inline constexpr size_t kSplitManyRecords = 20;

class RecordTree {
 public:
  explicit RecordTree(PhysicalFile* file) : file_(file) {}
  RecordTree(const RecordTree&) = delete;
  RecordTree& operator=(const RecordTree&) = delete;

  PhysicalFile* file() const { return file_; }

  TreeRecord* FindExact(KeyView key);
  // FindExact for a record that is looked up again and again (a table's
  // statistics): the tree remembers, per slot, the record the lookup found
  // and, while that record's page stays cached and unchanged, answers by
  // fetching only its leaf, as the descent would, instead of descending.
  static constexpr size_t kRememberedLookups = 8;
  TreeRecord* FindExactRemembered(KeyView key, size_t slot);
  // The same for a record whose caller keeps the hint: a record read and
  // then changed or deleted within one operation is found again through
  // `hint` (set to the answer) instead of a second descent. In read mode a
  // plain FindExact, which leaves the hint as it is.
  TreeRecord* FindExactHinted(KeyView key, RecordHint& hint);
  // The greatest record below key (never the sentinel). Every search below
  // raises kFaultKeyOrder rather than answer a record on the wrong side of
  // its key.
  TreeRecord* FindLastBelow(KeyView key);
  // The smallest record above key; for a record in a cached page, its
  // in-page successor when it has one. A reading in key order asks for the
  // record above the one it found last: the tree remembers that record
  // (while its page stays cached and unchanged) and then answers with its
  // in-page successor, fetching only the leaf, instead of a descent.
  TreeRecord* FindFirstAbove(KeyView key);
  TreeRecord* FindFirstAbove(const TreeRecord* record);

  // Fault kFaultInsertReadMode in read mode, kFaultDuplicateKey on an equal key.
  void Insert(TreeRecord* record);
  // Insert of a record the caller takes for an append in key order (the
  // next record number of a table; a key whose entries arrive in order): a
  // leaf such appends move on from is held compact early. Taken wrongly, it
  // costs time only.
  void InsertAppending(TreeRecord* record);
  // Insert (an append when `appending`, as above) of a record whose key the
  // tree must not hold yet: when a record with an equal key is there, the
  // new one is freed, nothing changes and the answer is false. One descent
  // finds the duplicate and the place alike.
  bool InsertUnique(TreeRecord* record, bool appending);
  // Removes and frees a record that is in the tree. Fault kFaultDeleteReadMode in read mode.
  // A record that is not its leaf's first leaves every separator as it is
  // and is taken from its leaf without a descent.
  void Delete(TreeRecord* record);

  void CursorSet(RecordCursor* cursor, TreeRecord* record, bool insert_first);
  // The cursor's record, re-attaching a detached cursor by key; the sentinel
  // reads as none. Fault kFaultCursorHeader when the header check fails.
  TreeRecord* CursorCurrent(RecordCursor* cursor);
  // Inserts a record that sorts directly after the cursor's record and moves
  // the cursor onto it. Faults 231 (read mode), 232 (header check failed).
  void CursorInsert(RecordCursor* cursor, TreeRecord* record);
  // Deletes the cursor's record and leaves the cursor on the record before
  // it. Fault kFaultCursorDeleteReadMode in read mode.
  void CursorDeleteAndBack(RecordCursor* cursor);

 private:
  struct Path;

  CachedPage* Child(CachedPage* page, const TreeRecord* separator);
  CachedPage* ChildNumbered(CachedPage* page, PageNumber child);
  TreeRecord* FindExactFrom(CachedPage* root, KeyView key);
  TreeRecord* FindExactThrough(KeyView key, RecordHint& hint);
  CachedPage* DescendTo(KeyView key, uint8_t level);
  TreeRecord* FirstAboveIn(CachedPage* page, KeyView key);
  // Inserts at `level`; with `unique`, only when no record has an equal key
  // (false, the record freed, otherwise).
  bool InsertAt(TreeRecord* record, uint8_t level, bool appending = false, bool unique = false);
  static bool NeedsSplit(uint32_t estimate, size_t records);
  void SplitCheck(CachedPage* page);
  void Split(CachedPage* page);
  void FixChild(Path* path, size_t j);
  void RemoveSeparator(Path* path, size_t j);
  static void DetachCursorsOn(CachedPage* page, const TreeRecord* record);
  static TreeRecord* CheckedAbove(TreeRecord* found, KeyView key);
  static TreeRecord* CheckedBelow(TreeRecord* found, KeyView key);

  TreeRecord* SuccessorOfLastFound(KeyView key);
  // The hint's record when its key is `key` and its leaf is still the cached
  // page a descent would reach, after fetching that leaf; else null.
  TreeRecord* HintedRecord(const RecordHint& hint, KeyView key);

  PhysicalFile* file_;
  RecordHint last_found_;  // the record FindFirstAbove(key) returned last
  RecordHint remembered_[kRememberedLookups];  // FindExactRemembered's records
};

}  // namespace kv::engine
