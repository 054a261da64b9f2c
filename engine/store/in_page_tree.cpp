/*
 * Keeps the records of a page in key order in one of two forms: flat, where they lie side by side
 * in one arena and searches bisect its digits, or a binary tree balanced by subtree sizes.
 * Searches and walks serve both forms, while Insert, Remove and SplitAtRoot first turn a flat page
 * into a tree through Link. Beside the records runs a summary (page_of_all_, total_length_,
 * home_arena_, home_count_) that every change must keep true, because SetPage and FreeAll rely on
 * it to skip a walk. A null page_of_all_ means that total_length_ cannot be relied on.
 */
#include "engine/store/in_page_tree.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/store/engine_fault.h"

namespace kv::engine {

// Bisection over a flat page: the index of the first record whose key is
// not below `key` (`strict`: not at or below it), or n. `equal` is set when
// a record with exactly that key is met on the way. The key is first held
// against the prefix all keys of the page share; after it, digits decide, and
// key bytes are read only where a digit is equal to the key's.
template <bool strict>
size_t InPageTree::Bisect(KeyView key, const TreeRecord** equal) const {
  // Needs a flat page with at least one record, since the arena is reached through the first one.
  const TreeRecord* const base = flat_base_;
  const size_t n = flat_count_;
  const RecordArena* const arena = base->arena();
  const size_t common = arena->common_length();
  if (common > 0) {
    // The shared prefix is short: compared in place, not by a library call.
    const size_t shared = std::min(common, key.size());
    // Every key of the page starts with the same bytes, so the first record stands for all of them
    // here.
    int c = 0;
    for (size_t i = 0; i < shared && c == 0; ++i) {
      c = static_cast<int>(key[i]) - static_cast<int>(base->bytes_[i]);
    }
    // A key below the prefix, or one that ends inside it, sorts before every record. With the
    // prefix "abc", the keys "abb" and "ab" give 0, and "abd" gives n.
    if (c < 0 || (c == 0 && key.size() < common)) return 0;
    if (c > 0) return n;
  }
  const bool exact = arena->exact_digits();
  const uint64_t digit = RecordArena::DigitOf(key, common, exact);
  const uint64_t* const digits = arena->digits();
  size_t lo = 0;
  size_t hi = n;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const uint64_t d = digits[mid];
    const int c = d != digit ? (d < digit ? -1 : 1) : exact ? 0 : CompareKeys(base[mid].key(), key);
    // Keys are unique within a page, so the first match is the only one and the search can stop.
    // Without `equal` it goes on to the boundary.
    if (c == 0 && equal != nullptr) {
      *equal = base + mid;
      return mid;
    }
    // With keys 10, 20, 30 and the key 20, the plain search ends at index 1 and the strict one at
    // index 2.
    if (c < 0 || (strict && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

TreeRecord* InPageTree::First() const {
  if (flat()) return flat_base_;
  TreeRecord* r = root_;
  if (r == nullptr) return nullptr;
  while (L(r).left != nullptr) r = L(r).left;
  return r;
}

TreeRecord* InPageTree::Last() const {
  if (flat()) return flat_base_ + flat_count_ - 1;
  TreeRecord* r = root_;
  if (r == nullptr) return nullptr;
  while (L(r).right != nullptr) r = L(r).right;
  return r;
}

// In a tree, `best` is the last record at which the walk turned right, which is the greatest key
// below `key` seen so far. Null means that every record is above the key or the page is empty.
TreeRecord* InPageTree::LastAtMost(KeyView key) const {
  if (flat()) {
    const TreeRecord* equal = nullptr;
    const size_t i = Bisect<false>(key, &equal);
    if (equal != nullptr) return const_cast<TreeRecord*>(equal);
    return i == 0 ? nullptr : flat_base_ + i - 1;
  }
  TreeRecord* best = nullptr;
  RecordArena* const home = Home();
  for (TreeRecord* r = root_; r != nullptr;) {
    const TreeLinks& links = LinksIn(r, home);
    // Both children are asked for while the keys compare: one of them is next.
    __builtin_prefetch(links.left);
    __builtin_prefetch(links.right);
    const int c = CompareKeys(r->key(), key);
    if (c == 0) return r;
    if (c < 0) {
      best = r;
      r = links.right;
    } else {
      r = links.left;
    }
  }
  return best;
}

// Same search as LastAtMost, but where the flat page has an array of children the answer is read
// from it by index. On false, *child is left as it was.
bool InPageTree::ChildAtMost(KeyView key, PageNumber* child) const {
  const PageNumber* const children = FlatChildren();
  if (children == nullptr) {
    const TreeRecord* r = LastAtMost(key);
    if (r == nullptr) return false;
    *child = r->child();
    return true;
  }
  // Bisect gives the index of an equal key itself, else that of the first
  // key above: the separator is the one before it.
  const TreeRecord* equal = nullptr;
  size_t i = Bisect<false>(key, &equal);
  if (equal == nullptr) {
    // With separators 10, 20, 30 the key 25 gives i = 2 and steps back to 1. The key 20 is met at
    // 1 and stays there, and the key 5 gives 0: no child.
    if (i == 0) return false;
    --i;
  }
  *child = children[i];
  return true;
}

PageNumber InPageTree::FirstChild() const {
  const PageNumber* const children = FlatChildren();
  if (children != nullptr) return children[0];
  const TreeRecord* first = First();
  // An empty page has no first child to name, so this is a fault and not a null result.
  if (first == nullptr) Fault(kFaultTreeLevels);
  return first->child();
}

TreeRecord* InPageTree::LastBelow(KeyView key) const {
  if (flat()) {
    // The plain search returns the first record not below the key, so the one before it is the
    // last below. With 10, 20, 30 and the key 20, i is 1 and the answer is 10.
    const size_t i = Bisect<false>(key, nullptr);
    return i == 0 ? nullptr : flat_base_ + i - 1;
  }
  TreeRecord* best = nullptr;
  RecordArena* const home = Home();
  for (TreeRecord* r = root_; r != nullptr;) {
    const TreeLinks& links = LinksIn(r, home);
    if (CompareKeys(r->key(), key) < 0) {
      best = r;
      r = links.right;
    } else {
      r = links.left;
    }
  }
  return best;
}

TreeRecord* InPageTree::FirstAbove(KeyView key) const {
  if (flat()) {
    // The strict search steps over an equal key, so index i is already the answer, and i equal to
    // the record count means that no key is above.
    const size_t i = Bisect<true>(key, nullptr);
    return i == flat_count_ ? nullptr : flat_base_ + i;
  }
  TreeRecord* best = nullptr;
  RecordArena* const home = Home();
  for (TreeRecord* r = root_; r != nullptr;) {
    const TreeLinks& links = LinksIn(r, home);
    if (CompareKeys(r->key(), key) > 0) {
      best = r;
      r = links.left;
    } else {
      r = links.right;
    }
  }
  return best;
}

// A record of an arena not linked yet is on a flat page, which holds every
// record of that arena side by side in key order.
TreeRecord* InPageTree::Next(const TreeRecord* r) {
  if (r->from_arena() && !r->arena()->linked()) {
    RecordArena* const arena = r->arena();
    const size_t i = static_cast<size_t>(r - arena->records());
    return i + 1 < arena->count() ? arena->records() + i + 1 : nullptr;
  }
  RecordArena* const home = ApartArena(r);
  // The successor is the leftmost record of the right subtree. Without a right subtree it is the
  // first ancestor that has r on its left. The climb ends at the root, whose parent is null, so
  // the last record yields null.
  if (LinksIn(r, home).right != nullptr) {
    TreeRecord* n = LinksIn(r, home).right;
    while (LinksIn(n, home).left != nullptr) n = LinksIn(n, home).left;
    return n;
  }
  while (LinksIn(r, home).parent != nullptr &&
         LinksIn(LinksIn(r, home).parent, home).right == r) {
    r = LinksIn(r, home).parent;
  }
  return LinksIn(r, home).parent;
}

TreeRecord* InPageTree::Prev(const TreeRecord* r) {
  if (r->from_arena() && !r->arena()->linked()) {
    RecordArena* const arena = r->arena();
    const size_t i = static_cast<size_t>(r - arena->records());
    return i > 0 ? arena->records() + i - 1 : nullptr;
  }
  RecordArena* const home = ApartArena(r);
  // Mirror of Next: the rightmost record of the left subtree, else the first ancestor that has r
  // on its right.
  if (LinksIn(r, home).left != nullptr) {
    TreeRecord* n = LinksIn(r, home).left;
    while (LinksIn(n, home).right != nullptr) n = LinksIn(n, home).right;
    return n;
  }
  while (LinksIn(r, home).parent != nullptr &&
         LinksIn(LinksIn(r, home).parent, home).left == r) {
    r = LinksIn(r, home).parent;
  }
  return LinksIn(r, home).parent;
}

// Hangs new_child, which may be null, where old_child hung. old_child must still be linked under
// `parent`, because the side is found by comparing with the left link and anything else counts as
// right. Sizes and old_child's own links are left to the caller.
void InPageTree::Replace(TreeRecord* old_child, TreeRecord* new_child,
                         TreeRecord* parent) {
  if (parent == nullptr) {
    root_ = new_child;
  } else if (L(parent).left == old_child) {
    L(parent).left = new_child;
  } else {
    L(parent).right = new_child;
  }
  if (new_child != nullptr) L(new_child).parent = parent;
}

// x's right child becomes the root of x's subtree.
TreeRecord* InPageTree::RotateLeft(TreeRecord* x) {
  TreeLinks& xl = L(x);
  TreeRecord* y = xl.right;
  TreeLinks& yl = L(y);
  // Read before x is hung under y, because Replace needs the parent x had until now.
  TreeRecord* parent = xl.parent;
  xl.right = yl.left;
  if (xl.right != nullptr) L(xl.right).parent = x;
  yl.left = x;
  xl.parent = y;
  Replace(x, y, parent);
  // The subtree holds the same records as before, so y takes over x's size before x is counted
  // again. If x has 5 records, 1 on its left, and y has one child on each side, y becomes 5 and x
  // becomes 1 + 1 + 1 = 3.
  yl.size = xl.size;
  xl.size = static_cast<uint32_t>(Size(xl.left) + Size(xl.right) + 1);
  return y;
}

// x's left child becomes the root of x's subtree.
TreeRecord* InPageTree::RotateRight(TreeRecord* x) {
  TreeLinks& xl = L(x);
  TreeRecord* y = xl.left;
  TreeLinks& yl = L(y);
  TreeRecord* parent = xl.parent;
  xl.left = yl.right;
  if (xl.left != nullptr) L(xl.left).parent = x;
  yl.right = x;
  xl.parent = y;
  Replace(x, y, parent);
  // As in RotateLeft, y must take the old size before x's is overwritten.
  yl.size = xl.size;
  xl.size = static_cast<uint32_t>(Size(xl.left) + Size(xl.right) + 1);
  return y;
}

// The rebalancing step of insertion at one node: a rotation towards the
// smaller side when the larger side's outer grandchild outweighs it.
TreeRecord* InPageTree::Rebalance(TreeRecord* x) {
  const TreeLinks& xl = L(x);
  const size_t left = Size(xl.left);
  const size_t right = Size(xl.right);
  // The larger side has at least one record, so its links can be read without a null test. At most
  // one rotation is made, and the returned record is the root of this subtree afterwards, from
  // which the caller climbs on.
  if (left > right && right <= Size(L(xl.left).left)) return RotateRight(x);
  if (right > left && left <= Size(L(xl.right).right)) return RotateLeft(x);
  return x;
}

// Turns the flat form into the tree form in place. No record moves, so pointers to records stay
// valid.
void InPageTree::Link() {
  TreeRecord* const base = flat_base_;
  const size_t n = flat_count_;
  flat_base_ = nullptr;
  flat_count_ = 0;
  RecordArena* const arena = base->arena();
  // Must come before BuildRun, which fills the arena's links. Next and Prev also go by this state:
  // while the arena is not linked they step through it by index.
  arena->Link();
  // Only the links are written: the records keep their page, the summary
  // stays true, and records not searched lately are not touched.
  root_ = BuildRun(base, &arena->links_of(base), n, nullptr);
}

void InPageTree::Insert(TreeRecord* r, CachedPage* page) {
  if (flat()) Link();
  // Next and Prev take a record of an arena not linked yet for one on a flat page, so r's arena
  // must be linked before r joins a tree.
  if (r->from_arena()) r->arena()->Link();
  TreeRecord* parent = nullptr;
  bool go_left = false;
  RecordArena* const home = Home();
  for (TreeRecord* n = root_; n != nullptr;) {
    const TreeLinks& links = LinksIn(n, home);
    __builtin_prefetch(links.left);
    __builtin_prefetch(links.right);
    const int c = CompareKeys(r->key(), n->key());
    // Raised before r's links, its page or the summary are written.
    if (c == 0) Fault(kFaultDuplicateKey);
    parent = n;
    go_left = c < 0;
    n = go_left ? links.left : links.right;
  }
  TreeLinks& rl = L(r);
  rl.left = rl.right = nullptr;
  rl.size = 1;
  rl.parent = parent;
  r->page_ = page;
  // The first record of an empty tree starts the summary afresh, with its own page and arena.
  if (parent == nullptr) {
    page_of_all_ = page;
    total_length_ = 0;
    home_arena_ = r->arena();
    home_count_ = 0;
  }
  // A record for another page than the rest makes the summary give up its single page.
  // total_length_ is then no longer kept up until a walk in SetPage counts it again.
  if (page_of_all_ == page) {
    total_length_ += r->length_;
  } else {
    page_of_all_ = nullptr;
  }
  if (home_arena_ != nullptr && r->arena() == home_arena_) ++home_count_;
  if (parent == nullptr) {
    root_ = r;
    return;
  }
  (go_left ? L(parent).left : L(parent).right) = r;
  // All ancestors must count r before the first rotation, since Rebalance decides by comparing
  // sizes.
  for (TreeRecord* n = parent; n != nullptr; n = L(n).parent) ++L(n).size;
  // Rebalance may put another record at the top of the subtree, so the climb goes on from the
  // record it returns and not from n.
  for (TreeRecord* n = parent; n != nullptr;) n = L(Rebalance(n)).parent;
}

void InPageTree::Remove(TreeRecord* r) {
  if (flat()) Link();
  TreeRecord* found = root_;
  RecordArena* const home = Home();
  // The search goes down by key but ends only at r itself. Another record with the same key, or
  // none at all, means r is not in this tree, and the fault comes before anything in the tree is
  // unlinked.
  while (found != nullptr && found != r) {
    const int c = CompareKeys(r->key(), found->key());
    if (c == 0) break;
    found = c < 0 ? LinksIn(found, home).left : LinksIn(found, home).right;
  }
  if (found != r) Fault(kFaultNotInPage);
  if (page_of_all_ != nullptr) total_length_ -= r->length_;
  // Once the last record of the home arena leaves, the arena may be freed:
  // stop naming it.
  if (home_arena_ != nullptr && r->arena() == home_arena_ && --home_count_ == 0) {
    home_arena_ = nullptr;
  }

  TreeLinks& rl = L(r);
  TreeRecord* parent = rl.parent;
  // With at most one child, that child or null simply moves up into r's place.
  if (rl.left == nullptr || rl.right == nullptr) {
    TreeRecord* child = rl.left != nullptr ? rl.left : rl.right;
    for (TreeRecord* n = parent; n != nullptr; n = L(n).parent) --L(n).size;
    Replace(r, child, parent);
  } else {
    // With two children, r is replaced by its neighbour in key order from the larger side, so the
    // order holds and the heavier side shrinks. That neighbour has at most one child, as it is the
    // outermost record of its subtree.
    TreeRecord* y = Size(rl.left) > Size(rl.right) ? Rightmost(rl.left) : Leftmost(rl.right);
    TreeLinks& yl = L(y);
    // The climb from y's parent passes r and goes on to the root, so r's own size is already one
    // less when y takes it over below: 5 becomes 4, and y gets 4.
    for (TreeRecord* n = yl.parent; n != nullptr; n = L(n).parent) --L(n).size;
    TreeRecord* y_child = yl.left != nullptr ? yl.left : yl.right;
    Replace(y, y_child, yl.parent);
    // r's links are read only after Replace has taken y out. If y was a direct child of r, that
    // link now names y's former child, and y does not become its own child.
    yl.left = rl.left;
    yl.right = rl.right;
    if (yl.left != nullptr) L(yl.left).parent = y;
    if (yl.right != nullptr) L(yl.right).parent = y;
    yl.size = rl.size;
    Replace(r, y, parent);
  }
  // r leaves as a detached record of size 1 without a page. It is not freed, and it stays with the
  // caller.
  rl.left = rl.right = rl.parent = nullptr;
  rl.size = 1;
  r->page_ = nullptr;
}

// Builds the tree over records[0..n), which must be in ascending key order. The record at n / 2
// becomes the root: 5 records split into 2, root, 2, and 4 records into 2, root, 1. BuildRun and
// BalancedShape split the same way and must stay in step with this.
TreeRecord* InPageTree::Build(TreeRecord* const* records, size_t n,
                              TreeRecord* parent, CachedPage* page) {
  if (n == 0) return nullptr;
  const size_t left = n / 2;
  TreeRecord* r = records[left];
  if (r->from_arena()) r->arena()->Link();
  r->page_ = page;
  TreeLinks& rl = L(r);
  rl.parent = parent;
  rl.size = static_cast<uint32_t>(n);
  rl.left = Build(records, left, r, page);
  rl.right = Build(records + left + 1, n - left - 1, r, page);
  return r;
}

// Build for records that lie side by side: links[i] belongs to records[i], so both pointers
// advance together. Pages are not written.
TreeRecord* InPageTree::BuildRun(TreeRecord* records, TreeLinks* links, size_t n,
                                 TreeRecord* parent) {
  if (n == 0) return nullptr;
  const size_t left = n / 2;
  TreeRecord* r = records + left;
  TreeLinks& rl = links[left];
  rl.parent = parent;
  rl.size = static_cast<uint32_t>(n);
  rl.left = BuildRun(records, links, left, r);
  rl.right = BuildRun(records + left + 1, links + left + 1, n - left - 1, r);
  return r;
}

// Whatever the tree held before is dropped without being freed. An empty list leaves an empty page
// that is not flat.
void InPageTree::BuildFlat(const std::vector<TreeRecord*>& records, CachedPage* page) {
  root_ = nullptr;
  flat_base_ = nullptr;
  flat_count_ = 0;
  ForgetSummary();
  if (records.empty()) return;
  RecordArena* const arena = records.front()->arena();
  // The flat form reads the arena and not this list, so the list must be the whole arena from its
  // first record on, in key order. A linked arena is refused because Next and Prev would follow
  // its links.
  if (arena == nullptr || arena->linked() || arena->count() != records.size() ||
      records.front() != arena->records()) {
    Fault(kFaultNotInPage);
  }
  for (TreeRecord* r : records) r->page_ = page;
  flat_base_ = records.front();
  flat_count_ = records.size();
  Summarize(records, page);
}

void InPageTree::BuildDecoded(const std::vector<TreeRecord*>& records, CachedPage* page) {
  const RecordArena* const arena = records.empty() ? nullptr : records.front()->arena();
  // A linked arena cannot be flat again, so its records get a tree. An empty list has no arena and
  // goes to BuildFlat, which accepts it.
  if (arena != nullptr && arena->linked()) {
    BuildBalanced(records, page);
  } else {
    BuildFlat(records, page);
  }
}

void InPageTree::BuildBalanced(const std::vector<TreeRecord*>& records,
                               CachedPage* page) {
  flat_base_ = nullptr;
  flat_count_ = 0;
  root_ = Build(records.data(), records.size(), nullptr, page);
  Summarize(records, page);
}

// Writes the left sizes in the order root, left part, right part, without any tree at hand. For n
// = 5 that gives 2, 1, 0, 1, 0. The sizes are stored in 16 bits, so a page must hold no more
// records than those can count.
void InPageTree::BalancedShape(size_t n, std::vector<uint16_t>* left_sizes) {
  if (n == 0) return;
  const size_t left = n / 2;
  left_sizes->push_back(static_cast<uint16_t>(left));
  BalancedShape(left, left_sizes);
  BalancedShape(n - left - 1, left_sizes);
}

// The size of each left subtree, listed in preorder, is enough for BuildShaped to make the same
// tree again. A flat page reports the shape that Link would give it.
void InPageTree::Shape(std::vector<uint16_t>* left_sizes) const {
  left_sizes->clear();
  left_sizes->reserve(size());
  if (flat()) {
    BalancedShape(flat_count_, left_sizes);
    return;
  }
  // Preorder without a stack: down the left links, then to the right child
  // of the nearest ancestor whose right subtree is still to come.
  for (const TreeRecord* r = root_; r != nullptr;) {
    const TreeLinks& rl = L(r);
    left_sizes->push_back(static_cast<uint16_t>(Size(rl.left)));
    if (rl.left != nullptr) {
      r = rl.left;
    } else if (rl.right != nullptr) {
      r = rl.right;
    } else {
      const TreeRecord* from = r;
      r = rl.parent;
      while (r != nullptr && (L(r).right == from || L(r).right == nullptr)) {
        from = r;
        r = L(r).parent;
      }
      if (r != nullptr) r = L(r).right;
    }
  }
}

// All calls share the one cursor behind left_size, so the left part must be built before the right
// one, in the order in which Shape wrote the entries. For three records and the entries 1, 0, 0,
// the record at index 1 becomes the root with one child on each side.
TreeRecord* InPageTree::BuildFromShape(TreeRecord* const* records, size_t n,
                                       const uint16_t** left_size, TreeRecord* parent,
                                       CachedPage* page) {
  if (n == 0) return nullptr;
  const size_t left = *(*left_size)++;
  // Keeps the index inside this part and stops n - left - 1 from wrapping below zero.
  if (left >= n) Fault(kFaultNotInPage);
  TreeRecord* r = records[left];
  if (r->from_arena()) r->arena()->Link();
  r->page_ = page;
  TreeLinks& rl = L(r);
  rl.parent = parent;
  rl.size = static_cast<uint32_t>(n);
  rl.left = BuildFromShape(records, left, left_size, r, page);
  rl.right = BuildFromShape(records + left + 1, n - left - 1, left_size, r, page);
  return r;
}

void InPageTree::BuildShaped(const std::vector<TreeRecord*>& records,
                             const std::vector<uint16_t>& left_sizes, CachedPage* page) {
  // Each record uses up exactly one entry and an empty part uses none, so equal lengths keep the
  // cursor inside the list.
  if (left_sizes.size() != records.size()) Fault(kFaultNotInPage);
  const uint16_t* next = left_sizes.data();
  flat_base_ = nullptr;
  flat_count_ = 0;
  root_ = BuildFromShape(records.data(), records.size(), &next, nullptr, page);
  Summarize(records, page);
}

// Counts the summary from the list, whose records must already name `page`. The first record's
// arena becomes the home arena, and records of other arenas add to the length only.
void InPageTree::Summarize(const std::vector<TreeRecord*>& records, CachedPage* page) {
  page_of_all_ = page;
  total_length_ = 0;
  home_arena_ = records.empty() ? nullptr : records.front()->arena();
  home_count_ = 0;
  for (const TreeRecord* r : records) {
    total_length_ += r->length_;
    if (r->arena() == home_arena_) ++home_count_;
  }
}

// in_order must be this page's own records in key order. For a flat page only the number is
// checked, and the form stays flat.
void InPageTree::RebuildBalanced(const std::vector<TreeRecord*>& in_order, CachedPage* page) {
  if (flat()) {
    // A flat page is its perfectly balanced tree already.
    if (in_order.size() != flat_count_) Fault(kFaultNotInPage);
    for (TreeRecord* r : in_order) r->page_ = page;
    Summarize(in_order, page);
    return;
  }
  for (TreeRecord* r : in_order) {
    TreeLinks& rl = L(r);
    rl.left = rl.right = rl.parent = nullptr;
    rl.size = 1;
  }
  root_ = nullptr;
  ForgetSummary();
  BuildBalanced(in_order, page);
}

// Takes the root out and returns it, keeps the left subtree and hands the right one to `right`. An
// empty tree returns null and leaves `right` alone. `right` must be empty beforehand: its root is
// overwritten, and its flat fields are not reset here.
TreeRecord* InPageTree::SplitAtRoot(InPageTree* right, CachedPage* right_page) {
  if (flat()) Link();
  TreeRecord* split = root_;
  if (split == nullptr) return nullptr;
  CachedPage* const page = page_of_all_;
  const size_t total = total_length_;
  RecordArena* const home = home_arena_;
  const size_t home_count = home_count_;
  TreeLinks& sl = L(split);
  root_ = sl.left;
  right->root_ = sl.right;
  if (root_ != nullptr) L(root_).parent = nullptr;
  if (right->root_ != nullptr) L(right->root_).parent = nullptr;
  sl.left = sl.right = sl.parent = nullptr;
  sl.size = 1;
  split->page_ = nullptr;
  // Only the right part is walked: its records move to their page, and
  // what it takes away is what the left part keeps less of.
  size_t right_total = 0;
  size_t right_home = 0;
  right->ForEach([&](TreeRecord* r) {
    r->page_ = right_page;
    right_total += r->length_;
    if (home != nullptr && r->arena() == home) ++right_home;
  });
  right->page_of_all_ = right_page;
  right->total_length_ = right_total;
  right->home_arena_ = right_home > 0 ? home : nullptr;
  right->home_count_ = right_home;
  // Without a single page there was no reliable total to subtract from, so the left part starts
  // with no summary and SetPage has to count it.
  if (page == nullptr) {
    ForgetSummary();
    return split;
  }
  // A total of 100 with 45 on the right and a root of 10 leaves 45 here, without a walk over the
  // left part.
  total_length_ = total - right_total - split->length_;
  const size_t left_home =
      home_count - right_home - (home != nullptr && split->arena() == home ? 1 : 0);
  home_arena_ = left_home > 0 ? home : nullptr;
  home_count_ = left_home;
  return split;
}

// This tree must be empty beforehand, since its own records would be overwritten without being
// freed. Because the summary keeps the other tree's page, a later SetPage with a new page sees the
// difference and walks the records.
void InPageTree::TakeAll(InPageTree* other) {
  root_ = std::exchange(other->root_, nullptr);
  flat_base_ = std::exchange(other->flat_base_, nullptr);
  flat_count_ = std::exchange(other->flat_count_, 0);
  // The records still name the other tree's page.
  page_of_all_ = std::exchange(other->page_of_all_, nullptr);
  total_length_ = std::exchange(other->total_length_, 0);
  home_arena_ = std::exchange(other->home_arena_, nullptr);
  home_count_ = std::exchange(other->home_count_, 0);
}

size_t InPageTree::SetPage(CachedPage* page, size_t extra) {
  // A null page is always walked: page_of_all_ is also null when records name different pages, so
  // equality would prove nothing.
  if (page_of_all_ != page || page == nullptr) {
    // The walk also recounts the records of the first record's arena.
    size_t total = 0;
    size_t home = 0;
    RecordArena* const arena = !empty() ? First()->arena() : nullptr;
    ForEach([&](TreeRecord* r) {
      r->page_ = page;
      total += r->length_;
      if (r->arena() == arena) ++home;
    });
    page_of_all_ = page;
    total_length_ = total;
    home_arena_ = arena;
    home_count_ = arena != nullptr ? home : 0;
  }
  // `extra` is charged once per record: a total of 300 over 10 records with an extra of 4 gives
  // 340.
  return total_length_ + extra * size();
}

void InPageTree::ReleaseAll(std::vector<TreeRecord*>* out) {
  out->clear();
  out->reserve(size());
  // The list must be complete before any link is cleared, as the walk over a tree follows those
  // links. The records are handed over and not freed.
  ForEach([&](TreeRecord* r) { out->push_back(r); });
  if (flat()) {
    // Free records of an arena not linked yet: whoever links one links all.
    for (TreeRecord* r : *out) r->page_ = nullptr;
    flat_base_ = nullptr;
    flat_count_ = 0;
  } else {
    for (TreeRecord* r : *out) {
      TreeLinks& rl = L(r);
      rl.left = rl.right = rl.parent = nullptr;
      rl.size = 1;
      r->page_ = nullptr;
    }
  }
  root_ = nullptr;
  ForgetSummary();
}

void InPageTree::FreeAll() {
  if (flat()) {
    // A flat page holds its whole arena and nothing else.
    RecordArena* const arena = flat_base_->arena();
    flat_base_ = nullptr;
    flat_count_ = 0;
    ForgetSummary();
    arena->FreeBlock();
    return;
  }
  // Post-order: a record is freed once both its subtrees are gone, so the
  // walk only ever steps onto live records.
  TreeRecord* r = root_;
  // The record count and the home arena must be read before the root and the summary are cleared.
  const size_t n = size();
  RecordArena* const home = home_arena_;
  // The arena may go as one block only if all n records are its own and it has no live record
  // elsewhere. With n = 5 and 6 live records, one belongs somewhere else, so the records are freed
  // one by one.
  const bool whole_arena = home != nullptr && n > 0 && home_count_ == n && home->live() == n;
  root_ = nullptr;
  ForgetSummary();
  if (whole_arena) {
    // Every record is from one arena that holds no others: no walk needed.
    home->FreeBlock();
    return;
  }
  while (r != nullptr) {
    TreeLinks& rl = L(r);
    if (rl.left != nullptr) {
      r = rl.left;
    } else if (rl.right != nullptr) {
      r = rl.right;
    } else {
      TreeRecord* parent = rl.parent;
      // Clearing the parent's link is what makes the walk move on: back at the parent, it takes
      // the other side or, with none left, frees the parent too. The root has no parent, which
      // ends the loop.
      if (parent != nullptr) (L(parent).left == r ? L(parent).left : L(parent).right) = nullptr;
      rl.parent = nullptr;
      r->page_ = nullptr;
      TreeRecord::Free(r);
      r = parent;
    }
  }
}

// Like Rightmost, it needs a record and not null, as the links are read at once.
TreeRecord* InPageTree::Leftmost(TreeRecord* r) {
  while (L(r).left != nullptr) r = L(r).left;
  return r;
}

TreeRecord* InPageTree::Rightmost(TreeRecord* r) {
  while (L(r).right != nullptr) r = L(r).right;
  return r;
}

size_t InPageTree::Height() const {
  // The balanced tree over n records has as many levels as n has binary digits: 4 to 7 records
  // give 3, and 8 give 4.
  if (flat()) return static_cast<size_t>(std::bit_width(flat_count_));
  // Iterative walk over (node, depth) pairs; pages hold at most a few
  // thousand records, so the explicit stack stays small.
  size_t height = 0;
  std::vector<std::pair<const TreeRecord*, size_t>> stack;
  if (root_ != nullptr) stack.emplace_back(root_, 1);
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    height = std::max(height, d);
    if (L(n).left != nullptr) stack.emplace_back(L(n).left, d + 1);
    if (L(n).right != nullptr) stack.emplace_back(L(n).right, d + 1);
  }
  return height;
}

// Checks the form first and the key order afterwards. The summary is not checked.
bool InPageTree::Valid() const {
  if (flat()) {
    RecordArena* const arena = flat_base_->arena();
    if (arena == nullptr || arena->linked() || arena->records() != flat_base_ ||
        arena->count() != flat_count_) {
      return false;
    }
  } else if (root_ != nullptr) {
    if (L(root_).parent != nullptr) return false;
    std::vector<const TreeRecord*> stack{root_};
    while (!stack.empty()) {
      const TreeRecord* n = stack.back();
      stack.pop_back();
      const TreeLinks& nl = L(n);
      // Sizes steer both the rotations and the choice in Remove, so each must equal its children's
      // sizes plus one.
      if (nl.size != Size(nl.left) + Size(nl.right) + 1) return false;
      for (const TreeRecord* c : {nl.left, nl.right}) {
        if (c == nullptr) continue;
        // Next, Prev and the climbs in Insert and Remove depend on the parent links, so each child
        // must point back at its parent.
        if (L(c).parent != n) return false;
        stack.push_back(c);
      }
    }
  }
  const TreeRecord* prev = nullptr;
  for (const TreeRecord* r = First(); r != nullptr; r = Next(r)) {
    // Equal neighbours fail as well, since a page holds each key once.
    if (prev != nullptr && CompareKeys(prev->key(), r->key()) >= 0) return false;
    prev = r;
  }
  return true;
}

}  // namespace kv::engine
