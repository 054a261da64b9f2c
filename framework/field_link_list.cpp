/*
 * Copies, clears and compares linked fields pair by pair. The plain list's loops reach the pairs
 * only through the virtual `Count` and `At`, so the buffered list reuses them over its own queue.
 * The buffered list also holds a value per pair, which `LeftIntoBuffer` must fill before the
 * buffer comparisons and copies mean anything.
 */
#include "framework/field_link_list.h"

namespace kv::framework {

FieldLinkList::FieldLinkList() : pairs(std::make_unique<std::vector<FieldLink>>()) {}
FieldLinkList::~FieldLinkList() = default;

void FieldLinkList::AddPair(const FieldRef& left, const FieldRef& right) {
  if (pairs == nullptr) pairs = std::make_unique<std::vector<FieldLink>>();
  pairs->push_back({left, right});
}

size_t FieldLinkList::PairCount() const { return Count(); }

size_t FieldLinkList::Count() const { return pairs == nullptr ? 0 : pairs->size(); }
// No range check: `i` must be below `Count()`, which also rules out a null queue.
const FieldLink& FieldLinkList::At(size_t i) const { return (*pairs)[i]; }

uint8_t FieldLinkList::SidesEqual() const {
  for (size_t i = 0; i < Count(); ++i) {
    // Stops at the first pair that differs, comparing case exactly.
    if (!ValuesEqual(At(i).left, At(i).right, true)) return 0;
  }
  return 1;
}

void FieldLinkList::ClearRightSide() const {
  for (size_t i = 0; i < Count(); ++i) At(i).right.Clear(filesvc::ClearValue::kBlank);
}

void FieldLinkList::LeftIntoRight() const {
  for (size_t i = 0; i < Count(); ++i) At(i).right.Assign(At(i).left);
}

void FieldLinkList::RightIntoLeft() const {
  for (size_t i = 0; i < Count(); ++i) At(i).left.Assign(At(i).right);
}

BufferedFieldLinks::BufferedFieldLinks()
    : bufferedPairs(std::make_unique<std::vector<BufferedFieldLink>>()) {}
BufferedFieldLinks::~BufferedFieldLinks() = default;

void BufferedFieldLinks::AddPair(const FieldRef& left, const FieldRef& right) {
  if (bufferedPairs == nullptr) bufferedPairs = std::make_unique<std::vector<BufferedFieldLink>>();
  BufferedFieldLink link;
  link.left = left;
  link.right = right;
  // Takes only the shape of the left field. With left "EU", `LeftMatchesBuffer` answers 0 until
  // `LeftIntoBuffer` has run.
  link.buffer = FieldValue(left);
  bufferedPairs->push_back(std::move(link));
}

size_t BufferedFieldLinks::Count() const {
  return bufferedPairs == nullptr ? 0 : bufferedPairs->size();
}
const FieldLink& BufferedFieldLinks::At(size_t i) const { return (*bufferedPairs)[i]; }

void BufferedFieldLinks::LeftIntoBuffer() {
  if (bufferedPairs == nullptr) return;
  for (BufferedFieldLink& p : *bufferedPairs) p.buffer.ref().Assign(p.left);
}

void BufferedFieldLinks::BufferIntoRight() const {
  if (bufferedPairs == nullptr) return;
  for (const BufferedFieldLink& p : *bufferedPairs) p.right.Assign(p.buffer.ref());
}

void BufferedFieldLinks::BufferIntoLeft() const {
  if (bufferedPairs == nullptr) return;
  for (const BufferedFieldLink& p : *bufferedPairs) p.left.Assign(p.buffer.ref());
}

uint8_t BufferedFieldLinks::LeftMatchesBuffer(uint8_t exact) const {
  if (bufferedPairs == nullptr) return 1;
  for (const BufferedFieldLink& p : *bufferedPairs) {
    // Only the value 1 asks for an exact comparison; 0, 2 or another number ignores case.
    if (!ValuesEqual(p.left, p.buffer.ref(), exact == 1)) return 0;
  }
  return 1;
}

uint8_t BufferedFieldLinks::RightMatchesBuffer(uint8_t exact) const {
  if (bufferedPairs == nullptr) return 1;
  for (const BufferedFieldLink& p : *bufferedPairs) {
    if (!ValuesEqual(p.right, p.buffer.ref(), exact == 1)) return 0;
  }
  return 1;
}

// Leaves a null queue, which the other methods treat as empty and `AddPair` replaces with a new
// one.
void BufferedFieldLinks::Kill() { bufferedPairs.reset(); }

}  // namespace kv::framework
