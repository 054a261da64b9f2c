// OwnedDeclaration: a file declaration together with the storage it refers to.
//
// A declaration points at its record buffer, its key and memo declarations and
// the arrays that list them. An OwnedDeclaration holds all of these, so that
// the declaration is self-contained: every key's `file` points at this
// object's FileDeclaration and the reference arrays point at this object's
// keys and memos. Static texts (names, labels, driver strings), the record
// descriptor and the key component arrays are shared, not copied: they are
// program data that never changes.
//
// It serves both as a declaration template (built from its parts) and as the
// per-thread copy of a THREAD declaration (CopyForThread), which is made by
// the copy rule:
//   1. driverInstance, activity and runtimeFlags are cleared;
//   2. the record buffer, keys and memos are the copy's own;
//   3. the record buffer is cleared (strings blank, numbers zero);
//   4. every key's driverKey is cleared and its file is the copy;
//   5. every memo's driverMemo and buffer are cleared;
//   6. initHook is kept, so the thread's first operation runs it.
// The object is neither copyable nor movable, since the declaration points
// into it. Driver state hanging off it (instances, memo buffers) is released
// by the driver (DESTROY) before the object goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "filesvc/declarations/declarations.h"

namespace kv::filesvc {

class OwnedDeclaration {
 public:
  // A declaration made of `file` (its scalar fields and static references;
  // recordBuffer, keys, memos and the counts are replaced), `keys` and
  // `memos`. The record buffer has file.recordLength bytes, cleared to blanks
  // and zeros by the record descriptor. At most 255 keys and 255 memos are
  // taken.
  OwnedDeclaration(const FileDeclaration& file, std::vector<KeyDeclaration> keys,
                   std::vector<MemoDeclaration> memos);

  // A copy of `source` by the copy rule above. A null entry of the source's
  // key or memo array stays null; an absent array stays absent.
  static std::unique_ptr<OwnedDeclaration> CopyForThread(const FileDeclaration& source);

  OwnedDeclaration(const OwnedDeclaration&) = delete;
  OwnedDeclaration& operator=(const OwnedDeclaration&) = delete;

  FileDeclaration& file() { return file_; }
  const FileDeclaration& file() const { return file_; }
  std::span<uint8_t> record() { return record_; }
  // The key or memo at a position of the declaration's arrays (null only for
  // a copy of a null entry).
  KeyDeclaration* key(size_t i) { return i < key_refs_.size() ? key_refs_[i] : nullptr; }
  MemoDeclaration* memo(size_t i) { return i < memo_refs_.size() ? memo_refs_[i] : nullptr; }

 private:
  OwnedDeclaration() = default;
  void AdoptKeys(std::span<KeyDeclaration* const> sources, bool present);
  void AdoptMemos(std::span<MemoDeclaration* const> sources, bool present);
  void ClearRecordBuffer();

  FileDeclaration file_;
  std::vector<uint8_t> record_;
  std::vector<KeyDeclaration> keys_;
  std::vector<KeyDeclaration*> key_refs_;
  std::vector<MemoDeclaration> memos_;
  std::vector<MemoDeclaration*> memo_refs_;
};

}  // namespace kv::filesvc
