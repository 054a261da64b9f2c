// ItemHeap: a binary min-heap of fixed-size byte items.
//
// Items are item_size bytes each and compare as unsigned bytes (memcmp). They
// are kept in one flat array; the children of entry a are entries 2a + 1 and
// 2a + 2. The capacity grows to twice itself plus one when full; the heap never
// holds more than the limit it was given. Equal items come out in no
// particular order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::engine {

class ItemHeap {
 public:
  ItemHeap(size_t item_size, uint32_t max_items);

  size_t item_size() const { return item_size_; }
  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ >= max_items_; }

  // Adds a copy of item (item_size bytes). The heap must not be full.
  void Push(const uint8_t* item);
  // The smallest item, valid until the next Push or Pop. Not when empty.
  const uint8_t* Top() const { return storage_.data(); }
  // Removes the smallest item, copying it to out first (out may be null).
  void Pop(uint8_t* out);
  // Removes every item and gives back the memory.
  void Release();

 private:
  uint8_t* At(size_t index) { return storage_.data() + index * item_size_; }
  bool Less(size_t a, size_t b);
  void Swap(size_t a, size_t b);
  void Grow();
  void SiftUp(size_t index);
  void SiftDown(size_t index);

  const size_t item_size_;
  const uint32_t max_items_;
  uint32_t count_ = 0;
  size_t capacity_ = 0;
  std::vector<uint8_t> storage_;
  std::vector<uint8_t> scratch_;  // one item, for swaps
};

}  // namespace kv::engine
