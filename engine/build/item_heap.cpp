/*
 * Keeps fixed-size items in one flat byte array with the smallest at the front. Push appends an
 * item and sifts it up; Pop moves the last item into the front slot and sifts it down. Swaps go
 * through a one-item scratch buffer, so sifting allocates nothing.
 */
#include "engine/build/item_heap.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <cstring>

#include "engine/store/engine_fault.h"

namespace kv::engine {

namespace {

}  // namespace

ItemHeap::ItemHeap(size_t item_size, uint32_t max_items)
    : item_size_(item_size), max_items_(max_items), scratch_(item_size) {}

void ItemHeap::Push(const uint8_t* item) {
  if (full()) Fault(kFaultHeapMisuse);
  // Growing can move the storage, so item must not point into this heap.
  if (count_ == capacity_) Grow();
  std::memcpy(At(count_), item, item_size_);
  ++count_;
  SiftUp(count_ - 1);
}

void ItemHeap::Pop(uint8_t* out) {
  if (empty()) Fault(kFaultHeapMisuse);
  if (out != nullptr) std::memcpy(out, At(0), item_size_);
  --count_;
  // With no items left, source and target would be the same slot, which memcpy does not allow.
  if (count_ > 0) {
    std::memcpy(At(0), At(count_), item_size_);
    SiftDown(0);
  }
}

void ItemHeap::Release() {
  count_ = 0;
  capacity_ = 0;
  // Swapping with an empty vector frees the memory; clear() would keep it.
  std::vector<uint8_t>().swap(storage_);
}

void ItemHeap::Grow() {
  // With a limit of 5 the capacity goes 1, 3, 5, not 7.
  size_t capacity = std::min<size_t>(capacity_ * 2 + 1, max_items_);
  storage_.resize(capacity * item_size_);
  capacity_ = capacity;
}

bool ItemHeap::Less(size_t a, size_t b) {
  return std::memcmp(At(a), At(b), item_size_) < 0;
}

void ItemHeap::Swap(size_t a, size_t b) {
  std::memcpy(scratch_.data(), At(a), item_size_);
  std::memcpy(At(a), At(b), item_size_);
  std::memcpy(At(b), scratch_.data(), item_size_);
}

void ItemHeap::SiftUp(size_t index) {
  while (index > 0) {
    size_t parent = (index - 1) / 2;
    if (!Less(index, parent)) return;
    Swap(index, parent);
    index = parent;
  }
}

void ItemHeap::SiftDown(size_t index) {
  for (;;) {
    size_t smallest = index;
    size_t left = 2 * index + 1;
    size_t right = left + 1;
    if (left < count_ && Less(left, smallest)) smallest = left;
    // Compares with the smaller so far, so the lesser child moves up.
    if (right < count_ && Less(right, smallest)) smallest = right;
    if (smallest == index) return;
    Swap(index, smallest);
    index = smallest;
  }
}

}  // namespace kv::engine
