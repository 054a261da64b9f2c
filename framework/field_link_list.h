// FieldLinkList and BufferedFieldLinks: the pairs of fields that link one
// file's record (the left side) to another's (the right side).
//
// A relation handler keeps one BufferedFieldLinks per relation. The list
// copies, clears and compares the two sides pair by pair, in the order the
// pairs were added, each pair once per operation; the buffered kind adds to
// every pair a saved value of its left field, so that a change of the linking
// values can be seen (LeftMatchesBuffer) and undone (BufferIntoLeft). Values
// are compared by the rule of field_ref.h: exact, or without regard to case
// (upper-case text forms). An empty list answers 1 to every comparison and
// changes nothing.
//
// The lists reference fields; they own only the buffered values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/field_ref.h"

namespace kv::framework {

struct FieldLink {
  FieldRef left;
  FieldRef right;
};

struct BufferedFieldLink : FieldLink {
  FieldValue buffer;
};

class FieldLinkList {
 public:
  FieldLinkList();
  FieldLinkList(const FieldLinkList&) = delete;
  FieldLinkList& operator=(const FieldLinkList&) = delete;
  virtual ~FieldLinkList();

  // Appends a pair.
  virtual void AddPair(const FieldRef& left, const FieldRef& right);
  size_t PairCount() const;

  uint8_t SidesEqual() const;
  void ClearRightSide() const;
  void LeftIntoRight() const;
  void RightIntoLeft() const;

 protected:
  // The pairs: this list's own queue, or the left and right columns of a
  // derived list's entries.
  virtual size_t Count() const;
  virtual const FieldLink& At(size_t i) const;

 private:
  std::unique_ptr<std::vector<FieldLink>> pairs;
};

class BufferedFieldLinks : public FieldLinkList {
 public:
  BufferedFieldLinks();
  ~BufferedFieldLinks() override;

  // Appends a pair with an empty buffer shaped like the left field.
  void AddPair(const FieldRef& left, const FieldRef& right) override;

  void LeftIntoBuffer();
  void BufferIntoRight() const;
  void BufferIntoLeft() const;
  uint8_t LeftMatchesBuffer(uint8_t exact) const;
  uint8_t RightMatchesBuffer(uint8_t exact) const;
  // Drops every entry and the queue; the list is empty afterwards.
  void Kill();

 protected:
  size_t Count() const override;
  const FieldLink& At(size_t i) const override;

 private:
  std::unique_ptr<std::vector<BufferedFieldLink>> bufferedPairs;
};

}  // namespace kv::framework
