#include "engine/store/in_page_tree.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <utility>

#include "engine/store/engine_fault.h"

namespace kv::engine {

TreeRecord* InPageTree::First() const {
  TreeRecord* r = root_;
  if (r == nullptr) return nullptr;
  while (r->left_ != nullptr) r = r->left_;
  return r;
}

TreeRecord* InPageTree::Last() const {
  TreeRecord* r = root_;
  if (r == nullptr) return nullptr;
  while (r->right_ != nullptr) r = r->right_;
  return r;
}

TreeRecord* InPageTree::LastAtMost(KeyView key) const {
  TreeRecord* best = nullptr;
  for (TreeRecord* r = root_; r != nullptr;) {
    // Both children are asked for while the keys compare: one of them is next.
    __builtin_prefetch(r->left_);
    __builtin_prefetch(r->right_);
    const int c = CompareKeys(r->key(), key);
    if (c == 0) return r;
    if (c < 0) {
      best = r;
      r = r->right_;
    } else {
      r = r->left_;
    }
  }
  return best;
}

TreeRecord* InPageTree::LastBelow(KeyView key) const {
  TreeRecord* best = nullptr;
  for (TreeRecord* r = root_; r != nullptr;) {
    if (CompareKeys(r->key(), key) < 0) {
      best = r;
      r = r->right_;
    } else {
      r = r->left_;
    }
  }
  return best;
}

TreeRecord* InPageTree::FirstAbove(KeyView key) const {
  TreeRecord* best = nullptr;
  for (TreeRecord* r = root_; r != nullptr;) {
    if (CompareKeys(r->key(), key) > 0) {
      best = r;
      r = r->left_;
    } else {
      r = r->right_;
    }
  }
  return best;
}

TreeRecord* InPageTree::Next(const TreeRecord* r) {
  if (r->right_ != nullptr) {
    TreeRecord* n = r->right_;
    while (n->left_ != nullptr) n = n->left_;
    return n;
  }
  while (r->parent_ != nullptr && r->parent_->right_ == r) r = r->parent_;
  return r->parent_;
}

TreeRecord* InPageTree::Prev(const TreeRecord* r) {
  if (r->left_ != nullptr) {
    TreeRecord* n = r->left_;
    while (n->right_ != nullptr) n = n->right_;
    return n;
  }
  while (r->parent_ != nullptr && r->parent_->left_ == r) r = r->parent_;
  return r->parent_;
}

void InPageTree::Replace(TreeRecord* old_child, TreeRecord* new_child,
                         TreeRecord* parent) {
  if (parent == nullptr) {
    root_ = new_child;
  } else if (parent->left_ == old_child) {
    parent->left_ = new_child;
  } else {
    parent->right_ = new_child;
  }
  if (new_child != nullptr) new_child->parent_ = parent;
}

// x's right child becomes the root of x's subtree.
TreeRecord* InPageTree::RotateLeft(TreeRecord* x) {
  TreeRecord* y = x->right_;
  TreeRecord* parent = x->parent_;
  x->right_ = y->left_;
  if (x->right_ != nullptr) x->right_->parent_ = x;
  y->left_ = x;
  x->parent_ = y;
  Replace(x, y, parent);
  y->size_ = x->size_;
  x->size_ = static_cast<uint32_t>(Size(x->left_) + Size(x->right_) + 1);
  return y;
}

// x's left child becomes the root of x's subtree.
TreeRecord* InPageTree::RotateRight(TreeRecord* x) {
  TreeRecord* y = x->left_;
  TreeRecord* parent = x->parent_;
  x->left_ = y->right_;
  if (x->left_ != nullptr) x->left_->parent_ = x;
  y->right_ = x;
  x->parent_ = y;
  Replace(x, y, parent);
  y->size_ = x->size_;
  x->size_ = static_cast<uint32_t>(Size(x->left_) + Size(x->right_) + 1);
  return y;
}

// The rebalancing step of insertion at one node: a rotation towards the
// smaller side when the larger side's outer grandchild outweighs it.
TreeRecord* InPageTree::Rebalance(TreeRecord* x) {
  const size_t left = Size(x->left_);
  const size_t right = Size(x->right_);
  if (left > right && right <= Size(x->left_->left_)) return RotateRight(x);
  if (right > left && left <= Size(x->right_->right_)) return RotateLeft(x);
  return x;
}

void InPageTree::Insert(TreeRecord* r, CachedPage* page) {
  TreeRecord* parent = nullptr;
  bool go_left = false;
  for (TreeRecord* n = root_; n != nullptr;) {
    __builtin_prefetch(n->left_);
    __builtin_prefetch(n->right_);
    const int c = CompareKeys(r->key(), n->key());
    if (c == 0) Fault(kFaultDuplicateKey);
    parent = n;
    go_left = c < 0;
    n = go_left ? n->left_ : n->right_;
  }
  r->left_ = r->right_ = nullptr;
  r->size_ = 1;
  r->parent_ = parent;
  r->page_ = page;
  if (parent == nullptr) {
    page_of_all_ = page;
    total_length_ = 0;
    home_arena_ = r->arena_;
    home_count_ = 0;
  }
  if (page_of_all_ == page) {
    total_length_ += r->length_;
  } else {
    page_of_all_ = nullptr;
  }
  if (home_arena_ != nullptr && r->arena_ == home_arena_) ++home_count_;
  if (parent == nullptr) {
    root_ = r;
    return;
  }
  (go_left ? parent->left_ : parent->right_) = r;
  for (TreeRecord* n = parent; n != nullptr; n = n->parent_) ++n->size_;
  for (TreeRecord* n = parent; n != nullptr;) n = Rebalance(n)->parent_;
}

void InPageTree::Remove(TreeRecord* r) {
  TreeRecord* found = root_;
  while (found != nullptr && found != r) {
    const int c = CompareKeys(r->key(), found->key());
    if (c == 0) break;
    found = c < 0 ? found->left_ : found->right_;
  }
  if (found != r) Fault(kFaultNotInPage);
  if (page_of_all_ != nullptr) total_length_ -= r->length_;
  // Once the last record of the home arena leaves, the arena may be freed:
  // stop naming it.
  if (home_arena_ != nullptr && r->arena_ == home_arena_ && --home_count_ == 0) {
    home_arena_ = nullptr;
  }

  TreeRecord* parent = r->parent_;
  if (r->left_ == nullptr || r->right_ == nullptr) {
    TreeRecord* child = r->left_ != nullptr ? r->left_ : r->right_;
    for (TreeRecord* n = parent; n != nullptr; n = n->parent_) --n->size_;
    Replace(r, child, parent);
  } else {
    TreeRecord* y = Size(r->left_) > Size(r->right_) ? Rightmost(r->left_)
                                                     : Leftmost(r->right_);
    for (TreeRecord* n = y->parent_; n != nullptr; n = n->parent_) --n->size_;
    TreeRecord* y_child = y->left_ != nullptr ? y->left_ : y->right_;
    Replace(y, y_child, y->parent_);
    y->left_ = r->left_;
    y->right_ = r->right_;
    if (y->left_ != nullptr) y->left_->parent_ = y;
    if (y->right_ != nullptr) y->right_->parent_ = y;
    y->size_ = r->size_;
    Replace(r, y, parent);
  }
  r->left_ = r->right_ = r->parent_ = nullptr;
  r->size_ = 1;
  r->page_ = nullptr;
}

TreeRecord* InPageTree::Build(TreeRecord* const* records, size_t n,
                              TreeRecord* parent, CachedPage* page) {
  if (n == 0) return nullptr;
  const size_t left = n / 2;
  TreeRecord* r = records[left];
  r->parent_ = parent;
  r->page_ = page;
  r->size_ = static_cast<uint32_t>(n);
  r->left_ = Build(records, left, r, page);
  r->right_ = Build(records + left + 1, n - left - 1, r, page);
  return r;
}

void InPageTree::BuildBalanced(const std::vector<TreeRecord*>& records,
                               CachedPage* page) {
  root_ = Build(records.data(), records.size(), nullptr, page);
  Summarize(records, page);
}

void InPageTree::Shape(std::vector<uint16_t>* left_sizes) const {
  left_sizes->clear();
  left_sizes->reserve(size());
  // Preorder without a stack: down the left links, then to the right child
  // of the nearest ancestor whose right subtree is still to come.
  for (const TreeRecord* r = root_; r != nullptr;) {
    left_sizes->push_back(static_cast<uint16_t>(Size(r->left_)));
    if (r->left_ != nullptr) {
      r = r->left_;
    } else if (r->right_ != nullptr) {
      r = r->right_;
    } else {
      const TreeRecord* from = r;
      r = r->parent_;
      while (r != nullptr && (r->right_ == from || r->right_ == nullptr)) {
        from = r;
        r = r->parent_;
      }
      if (r != nullptr) r = r->right_;
    }
  }
}

TreeRecord* InPageTree::BuildFromShape(TreeRecord* const* records, size_t n,
                                       const uint16_t** left_size, TreeRecord* parent,
                                       CachedPage* page) {
  if (n == 0) return nullptr;
  const size_t left = *(*left_size)++;
  if (left >= n) Fault(kFaultNotInPage);
  TreeRecord* r = records[left];
  r->parent_ = parent;
  r->page_ = page;
  r->size_ = static_cast<uint32_t>(n);
  r->left_ = BuildFromShape(records, left, left_size, r, page);
  r->right_ = BuildFromShape(records + left + 1, n - left - 1, left_size, r, page);
  return r;
}

void InPageTree::BuildShaped(const std::vector<TreeRecord*>& records,
                             const std::vector<uint16_t>& left_sizes, CachedPage* page) {
  if (left_sizes.size() != records.size()) Fault(kFaultNotInPage);
  const uint16_t* next = left_sizes.data();
  root_ = BuildFromShape(records.data(), records.size(), &next, nullptr, page);
  Summarize(records, page);
}

void InPageTree::Summarize(const std::vector<TreeRecord*>& records, CachedPage* page) {
  page_of_all_ = page;
  total_length_ = 0;
  home_arena_ = records.empty() ? nullptr : records.front()->arena_;
  home_count_ = 0;
  for (const TreeRecord* r : records) {
    total_length_ += r->length_;
    if (r->arena_ == home_arena_) ++home_count_;
  }
}

void InPageTree::RebuildBalanced(const std::vector<TreeRecord*>& in_order, CachedPage* page) {
  for (TreeRecord* r : in_order) {
    r->left_ = r->right_ = r->parent_ = nullptr;
    r->size_ = 1;
  }
  root_ = nullptr;
  ForgetSummary();
  BuildBalanced(in_order, page);
}

TreeRecord* InPageTree::SplitAtRoot(InPageTree* right) {
  TreeRecord* split = root_;
  if (split == nullptr) return nullptr;
  root_ = split->left_;
  right->root_ = split->right_;
  if (root_ != nullptr) root_->parent_ = nullptr;
  if (right->root_ != nullptr) right->root_->parent_ = nullptr;
  split->left_ = split->right_ = split->parent_ = nullptr;
  split->size_ = 1;
  split->page_ = nullptr;
  ForgetSummary();
  right->ForgetSummary();
  return split;
}

void InPageTree::TakeAll(InPageTree* other) {
  root_ = std::exchange(other->root_, nullptr);
  // The records still name the other tree's page.
  page_of_all_ = std::exchange(other->page_of_all_, nullptr);
  total_length_ = std::exchange(other->total_length_, 0);
  home_arena_ = std::exchange(other->home_arena_, nullptr);
  home_count_ = std::exchange(other->home_count_, 0);
}

size_t InPageTree::SetPage(CachedPage* page, size_t extra) {
  if (page_of_all_ != page || page == nullptr) {
    // The walk also recounts the records of the first record's arena.
    size_t total = 0;
    size_t home = 0;
    RecordArena* const arena = root_ != nullptr ? First()->arena_ : nullptr;
    ForEach([&](TreeRecord* r) {
      r->page_ = page;
      total += r->length_;
      if (r->arena_ == arena) ++home;
    });
    page_of_all_ = page;
    total_length_ = total;
    home_arena_ = arena;
    home_count_ = arena != nullptr ? home : 0;
  }
  return total_length_ + extra * size();
}

void InPageTree::ReleaseAll(std::vector<TreeRecord*>* out) {
  out->clear();
  out->reserve(size());
  ForEach([&](TreeRecord* r) { out->push_back(r); });
  for (TreeRecord* r : *out) {
    r->left_ = r->right_ = r->parent_ = nullptr;
    r->size_ = 1;
    r->page_ = nullptr;
  }
  root_ = nullptr;
  ForgetSummary();
}

void InPageTree::FreeAll() {
  // Post-order: a record is freed once both its subtrees are gone, so the
  // walk only ever steps onto live records.
  TreeRecord* r = root_;
  const size_t n = size();
  RecordArena* const home = home_arena_;
  const bool whole_arena = home != nullptr && n > 0 && home_count_ == n && home->live() == n;
  root_ = nullptr;
  ForgetSummary();
  if (whole_arena) {
    // Every record is from one arena that holds no others: no walk needed.
    home->FreeBlock();
    return;
  }
  while (r != nullptr) {
    if (r->left_ != nullptr) {
      r = r->left_;
    } else if (r->right_ != nullptr) {
      r = r->right_;
    } else {
      TreeRecord* parent = r->parent_;
      if (parent != nullptr) (parent->left_ == r ? parent->left_ : parent->right_) = nullptr;
      r->parent_ = nullptr;
      r->page_ = nullptr;
      TreeRecord::Free(r);
      r = parent;
    }
  }
}

TreeRecord* InPageTree::Leftmost(TreeRecord* r) {
  while (r->left_ != nullptr) r = r->left_;
  return r;
}

TreeRecord* InPageTree::Rightmost(TreeRecord* r) {
  while (r->right_ != nullptr) r = r->right_;
  return r;
}

size_t InPageTree::Height() const {
  // Iterative walk over (node, depth) pairs; pages hold at most a few
  // thousand records, so the explicit stack stays small.
  size_t height = 0;
  std::vector<std::pair<const TreeRecord*, size_t>> stack;
  if (root_ != nullptr) stack.emplace_back(root_, 1);
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    height = std::max(height, d);
    if (n->left_ != nullptr) stack.emplace_back(n->left_, d + 1);
    if (n->right_ != nullptr) stack.emplace_back(n->right_, d + 1);
  }
  return height;
}

bool InPageTree::Valid() const {
  if (root_ == nullptr) return true;
  if (root_->parent_ != nullptr) return false;
  std::vector<const TreeRecord*> stack{root_};
  while (!stack.empty()) {
    const TreeRecord* n = stack.back();
    stack.pop_back();
    if (n->size_ != Size(n->left_) + Size(n->right_) + 1) return false;
    for (const TreeRecord* c : {n->left_, n->right_}) {
      if (c == nullptr) continue;
      if (c->parent_ != n) return false;
      stack.push_back(c);
    }
  }
  const TreeRecord* prev = nullptr;
  for (const TreeRecord* r = First(); r != nullptr; r = Next(r)) {
    if (prev != nullptr && CompareKeys(prev->key(), r->key()) >= 0) return false;
    prev = r;
  }
  return true;
}

}  // namespace kv::engine
