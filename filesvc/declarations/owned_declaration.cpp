#include "filesvc/declarations/owned_declaration.h"

#include <algorithm>

#include "filesvc/values/field_values.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::filesvc {

namespace {

constexpr size_t kMaxListed = 0xFF;  // keyCount and memoCount are 8-bit

template <typename T>
std::vector<T*> PointersTo(std::vector<T>& items) {
  std::vector<T*> out;
  const size_t n = std::min(items.size(), kMaxListed);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(&items[i]);
  return out;
}

}  // namespace

OwnedDeclaration::OwnedDeclaration(const FileDeclaration& file,
                                   std::vector<KeyDeclaration> keys,
                                   std::vector<MemoDeclaration> memos)
    : file_(file), record_(file.recordLength, 0) {
  file_.recordBuffer = record_.data();
  AdoptKeys(PointersTo(keys), !keys.empty());
  AdoptMemos(PointersTo(memos), !memos.empty());
  ClearRecordBuffer();
}

std::unique_ptr<OwnedDeclaration> OwnedDeclaration::CopyForThread(const FileDeclaration& source) {
  std::unique_ptr<OwnedDeclaration> copy(new OwnedDeclaration());
  FileDeclaration& file = copy->file_;
  file = source;
  file.driverInstance = nullptr;
  file.activity = nullptr;
  file.runtimeFlags = 0;

  copy->record_.assign(source.recordLength, 0);
  if (source.recordBuffer != nullptr) {
    std::copy(source.recordBuffer, source.recordBuffer + source.recordLength,
              copy->record_.begin());
  }
  file.recordBuffer = copy->record_.data();

  const size_t key_count = source.keys != nullptr ? source.keyCount : 0;
  const size_t memo_count = source.memos != nullptr ? source.memoCount : 0;
  copy->AdoptKeys({source.keys, key_count}, source.keys != nullptr);
  copy->AdoptMemos({source.memos, memo_count}, source.memos != nullptr);
  // An absent array keeps its declared count: the declaration says "none".
  if (source.keys == nullptr) file.keyCount = source.keyCount;
  if (source.memos == nullptr) file.memoCount = source.memoCount;
  copy->ClearRecordBuffer();
  return copy;
}

void OwnedDeclaration::AdoptKeys(std::span<KeyDeclaration* const> sources, bool present) {
  keys_.reserve(sources.size());  // no reallocation: key_refs_ point into it
  key_refs_.clear();
  for (const KeyDeclaration* source : sources) {
    if (source == nullptr) {
      key_refs_.push_back(nullptr);
      continue;
    }
    KeyDeclaration& key = keys_.emplace_back(*source);
    key.driverKey = nullptr;
    key.file = &file_;
    key_refs_.push_back(&key);
  }
  file_.keys = present ? key_refs_.data() : nullptr;
  file_.keyCount = static_cast<uint8_t>(key_refs_.size());
}

void OwnedDeclaration::AdoptMemos(std::span<MemoDeclaration* const> sources, bool present) {
  memos_.reserve(sources.size());  // no reallocation: memo_refs_ point into it
  memo_refs_.clear();
  for (const MemoDeclaration* source : sources) {
    if (source == nullptr) {
      memo_refs_.push_back(nullptr);
      continue;
    }
    MemoDeclaration& memo = memos_.emplace_back(*source);
    memo.driverMemo = nullptr;
    memo.buffer = nullptr;
    memo_refs_.push_back(&memo);
  }
  file_.memos = present ? memo_refs_.data() : nullptr;
  file_.memoCount = static_cast<uint8_t>(memo_refs_.size());
}

void OwnedDeclaration::ClearRecordBuffer() {
  if (file_.recordDescriptor == nullptr) return;
  // A descriptor that does not decode is left for the driver to report (75)
  // on the first operation; the buffer then keeps the bytes it was made with.
  const auto layout = DecodeDeclaredRecordDescriptor(file_.recordDescriptor);
  if (layout.ok()) ClearRecord(layout.value(), ClearValue::kBlank, record_);
}

}  // namespace kv::filesvc
