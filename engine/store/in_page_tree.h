// InPageTree: the records of one cached page in key order, searchable and
// changeable.
//
// A page decoded from its image starts flat: its records are its arena's,
// side by side in key order, searched by bisection and stepped through by
// address, with no links at all (a record is 32 bytes). Bisection visits
// exactly the records a search of the perfectly balanced tree over them
// would. The first change links them into that tree (the arena gives all its
// records links at once), and from then on the page is a weight-balanced
// search tree: every node carries the size of its subtree, so the tree knows
// its record count and its median (the root) at no cost; insertion rebalances
// on the way back up with single rotations chosen by subtree sizes; removal
// replaces a node by its in-order neighbour from the larger side. Searches,
// insertion and removal walk one root-to-leaf path. Since a flat page is
// linked into exactly the balanced tree a page decoded before had, where a
// page splits never depends on the form it was held in. The tree links
// records; it never allocates them, and frees them only when asked to
// (FreeAll).
//
// While every record names one page, the tree also knows the sum of their
// lengths, so that a page's size estimate is recomputed without a walk in
// the common case (a page just built from its image, or changed record by
// record since). It also counts the records that come from the arena the
// page was built from, so that a page left with exactly that arena's
// records frees them as one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/store/tree_record.h"

namespace kv::engine {

class InPageTree {
 public:
  InPageTree() = default;
  InPageTree(const InPageTree&) = delete;
  InPageTree& operator=(const InPageTree&) = delete;

  // The root: of a flat page, the record the balanced tree would have there.
  TreeRecord* root() const { return flat_count_ != 0 ? flat_base_ + flat_count_ / 2 : root_; }
  size_t size() const { return flat_count_ != 0 ? flat_count_ : Size(root_); }
  bool empty() const { return root_ == nullptr && flat_count_ == 0; }
  // Whether the page is flat (not linked into a tree yet).
  bool flat() const { return flat_count_ != 0; }
  // Memory a record of this page takes beside its bytes: the record, and
  // its digit while the page is flat, its links once it is not.
  size_t RecordFootprint() const {
    return flat() ? sizeof(TreeRecord) + sizeof(uint64_t) : sizeof(TreeRecord) + sizeof(TreeLinks);
  }

  TreeRecord* First() const;
  TreeRecord* Last() const;
  // The last record whose key is <= key, < key; the first record > key.
  TreeRecord* LastAtMost(KeyView key) const;
  TreeRecord* LastBelow(KeyView key) const;
  TreeRecord* FirstAbove(KeyView key) const;
  // Of an index page: the child number of LastAtMost(key) (false when there
  // is no such record), and of First(); a flat page answers from its child
  // array without reading a record.
  bool ChildAtMost(KeyView key, PageNumber* child) const;
  PageNumber FirstChild() const;
  // In-order neighbours, or null.
  static TreeRecord* Next(const TreeRecord* r);
  static TreeRecord* Prev(const TreeRecord* r);

  // Links a free record in; fault kFaultDuplicateKey when a record with an equal key is
  // already there. The record's page is set to `page`.
  void Insert(TreeRecord* r, CachedPage* page);
  // Unlinks a record of this tree; fault kFaultNotInPage when it is not in it.
  void Remove(TreeRecord* r);

  // Makes the (empty) tree a flat page of `records`: every record of one
  // arena not linked yet, in the order RecordArena::Build gave them.
  void BuildFlat(const std::vector<TreeRecord*>& records, CachedPage* page);
  // The records of a decoded page, as RecordArena::Build gave them: a flat
  // page, or the perfectly balanced tree when they were built linked.
  void BuildDecoded(const std::vector<TreeRecord*>& records, CachedPage* page);

  // Replaces the content by a perfectly balanced tree of `records`, which are
  // free and in strictly ascending key order.
  void BuildBalanced(const std::vector<TreeRecord*>& records, CachedPage* page);

  // Relinks the tree's own records, given in key order (exactly the
  // records of this tree), as a perfectly balanced tree; no walk.
  void RebuildBalanced(const std::vector<TreeRecord*>& in_order, CachedPage* page);

  // The tree's shape: the size of every node's left subtree, in preorder.
  // BuildShaped over the same records in key order rebuilds exactly this
  // tree (so a page held in another form meanwhile splits where it would
  // have split).
  void Shape(std::vector<uint16_t>* left_sizes) const;
  // Replaces the content by `records` (free, in strictly ascending key
  // order) linked in the shape Shape recorded for as many records.
  void BuildShaped(const std::vector<TreeRecord*>& records, const std::vector<uint16_t>& left_sizes,
                   CachedPage* page);

  // Splits at the root: this tree keeps the left subtree, *right receives the
  // right subtree (it must be empty) and its records name `right_page` from
  // then on, and the former root is returned unlinked. Only the right part
  // is walked.
  TreeRecord* SplitAtRoot(InPageTree* right, CachedPage* right_page);

  // Takes over every record of *other (this tree must be empty).
  void TakeAll(InPageTree* other);

  // Sets the page of every record; returns the sum of (length + extra) over
  // the records, for recomputing a page's size estimate.
  size_t SetPage(CachedPage* page, size_t extra);

  // Calls f(record) in key order.
  template <typename F>
  void ForEach(F&& f) const {
    if (flat()) {
      for (size_t i = 0; i < flat_count_; ++i) f(flat_base_ + i);
      return;
    }
    // In order, with the ancestors still to visit on a stack: a right
    // subtree's root is asked for when its parent is met on the way down,
    // a whole left subtree ahead of its visit, so that a walk over a page
    // whose records lie scattered waits for few of them.
    TreeRecord* stack[kWalkDepth];
    size_t depth = 0;
    TreeRecord* r = root_;
    while (r != nullptr || depth > 0) {
      for (; r != nullptr; r = L(r).left) {
        if (depth == kWalkDepth) {
          // Deeper than any page grows: on with the neighbour walk.
          for (TreeRecord* n = Leftmost(r); n != nullptr; n = Next(n)) f(n);
          return;
        }
        __builtin_prefetch(L(r).right);
        stack[depth++] = r;
      }
      r = stack[--depth];
      TreeRecord* const right = L(r).right;
      f(r);
      r = right;
    }
  }

  // Unlinks every record and hands them, in key order, to `out`.
  void ReleaseAll(std::vector<TreeRecord*>* out);
  // Frees every record (none may have a cursor) and leaves the tree empty;
  // one walk, no working memory.
  void FreeAll();

  // Height of the tree (0 when empty); for tests and the checker.
  size_t Height() const;
  // Checks links, sizes and order; for tests and the checker.
  bool Valid() const;

 private:
  // Depth of ForEach's stack; a weight-balanced tree of the most records a
  // page holds is far less deep.
  static constexpr size_t kWalkDepth = 64;
  static TreeLinks& L(const TreeRecord* r) { return r->links(); }
  // The links of r, found without loading r itself when r is a record of
  // `home` (an arena whose links lie apart, or null): a search steps to a
  // child's links and its key at the same time.
  static TreeLinks& LinksIn(const TreeRecord* r, RecordArena* home) {
    if (home != nullptr) {
      const auto at = reinterpret_cast<uintptr_t>(r);
      const auto base = reinterpret_cast<uintptr_t>(home->records());
      if (at - base < home->count() * sizeof(TreeRecord)) {
        return home->links_[(at - base) / sizeof(TreeRecord)];
      }
    }
    return r->links();
  }
  // The arena most records of this (linked) tree come from, when their
  // links lie apart from them (Link), or null.
  RecordArena* Home() const {
    return home_arena_ != nullptr && home_arena_->links_apart() ? home_arena_ : nullptr;
  }
  static size_t Size(const TreeRecord* r) { return r ? r->links().size : 0; }
  template <bool strict>
  size_t Bisect(KeyView key, const TreeRecord** equal) const;
  // The child array of a flat index page, or null.
  const PageNumber* FlatChildren() const {
    return flat() ? flat_base_->arena()->children() : nullptr;
  }
  // The arena of r when r's links lie apart from it (for LinksIn), or null.
  static RecordArena* ApartArena(const TreeRecord* r) {
    return r->from_arena() && r->arena()->links_apart() ? r->arena() : nullptr;
  }
  // Links a flat page into its perfectly balanced tree.
  void Link();
  // Builds the perfectly balanced tree over n records lying side by side,
  // whose links lie side by side as well.
  static TreeRecord* BuildRun(TreeRecord* records, TreeLinks* links, size_t n, TreeRecord* parent);
  // The shape (as Shape gives it) of the perfectly balanced tree of n records.
  static void BalancedShape(size_t n, std::vector<uint16_t>* left_sizes);
  static TreeRecord* Leftmost(TreeRecord* r);
  static TreeRecord* Rightmost(TreeRecord* r);
  void Replace(TreeRecord* old_child, TreeRecord* new_child, TreeRecord* parent);
  TreeRecord* RotateLeft(TreeRecord* x);
  TreeRecord* RotateRight(TreeRecord* x);
  TreeRecord* Rebalance(TreeRecord* x);
  TreeRecord* Build(TreeRecord* const* records, size_t n, TreeRecord* parent,
                    CachedPage* page);
  TreeRecord* BuildFromShape(TreeRecord* const* records, size_t n, const uint16_t** left_size,
                             TreeRecord* parent, CachedPage* page);
  // Sets the page, length sum and arena count of freshly built records.
  void Summarize(const std::vector<TreeRecord*>& records, CachedPage* page);

  // Forgets the page, the length sum and the arena count.
  void ForgetSummary() {
    page_of_all_ = nullptr;
    total_length_ = 0;
    home_arena_ = nullptr;
    home_count_ = 0;
  }

  TreeRecord* root_ = nullptr;
  // A flat page: its records, flat_count_ (> 0) of them from flat_base_ on;
  // root_ is then null.
  TreeRecord* flat_base_ = nullptr;
  size_t flat_count_ = 0;
  // When not null, every record names this page and total_length_ is the sum
  // of their lengths.
  CachedPage* page_of_all_ = nullptr;
  size_t total_length_ = 0;
  // When not null, home_count_ (> 0) records of the tree come from this
  // arena, which is therefore alive.
  RecordArena* home_arena_ = nullptr;
  size_t home_count_ = 0;
};

}  // namespace kv::engine
