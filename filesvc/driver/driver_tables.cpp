/*
 * Turns a declaration's record descriptor, keys and memos into the instance's own tables and stops
 * at the first fault. The field table has to be complete before the keys are built, because key
 * components point at its entries. The key and memo builders also write references into the
 * declaration as they go. On an error they return at once and leave what was set so far, so
 * undoing it is up to the caller.
 */
#include "filesvc/driver/driver_tables.h"

#include <unordered_map>
#include <vector>

#include "filesvc/values/data_types.h"
#include "filesvc/declarations/declaration_check.h"
#include "filesvc/errors/error_codes.h"

namespace kv::filesvc {

namespace {

// Tests the converted texts, the same ones the entries store, so a declared text that converts to
// nothing counts as missing.
bool HasNameOrLabel(const char* name, int32_t nameLength, const char* label,
                    int32_t labelLength) {
  return !DeclaredText(name, nameLength).empty() || !DeclaredText(label, labelLength).empty();
}

// Leaves overlaid and overlays at their defaults; they depend on the fields before this one, and
// FieldWalk::Visit sets them.
DriverFieldEntry EntryFrom(const FieldEntry& decoded, uint32_t number) {
  DriverFieldEntry entry;
  entry.type = decoded.declared.type;
  entry.offset = decoded.offset;
  entry.memberCount = decoded.IsGroup() ? decoded.declared.member_count : 0;
  entry.elementCount = decoded.element_count;
  entry.elementSize = decoded.element_size;
  entry.size = decoded.size;
  entry.number = number;
  entry.group = decoded.group;
  entry.label = decoded.declared.label.value_or("");
  entry.externalName = decoded.declared.external_name.value_or("");
  entry.name = entry.externalName.empty() ? entry.label : entry.externalName;
  // The declared length means different things by type: a string's declared length here, the
  // number of bytes for a decimal below. Other types keep 0 in both.
  if (IsStringType(entry.type)) {
    entry.elementLength = decoded.declared.length;
    entry.picture = decoded.declared.picture.value_or("");
  }
  if (IsDecimalType(entry.type)) {
    entry.decimalSize = static_cast<uint32_t>(decoded.declared.length);
    entry.decimalPlaces = decoded.declared.places;
  }
  return entry;
}

DeclarationFault FieldFault(int32_t code, const DriverFieldEntry& field) {
  DeclarationFault fault;
  fault.kind = DeclarationKind::kField;
  fault.code = code;
  fault.number = FieldFaultNumber(field.number);
  return fault;
}

// The walk's position inside the group being walked.
struct Level {
  size_t stop = 0;         // index after the group's last member
  uint64_t resumeEnd = 0;  // the running end after the group
  bool overlaid = false;   // the enclosing level's overlay
};

// Walks the decoded entries once, in order. end_ is the offset where the next field without
// overlay must start, overlaid_ tells whether the enclosing group lies over something, and levels_
// keeps what to restore when a group ends.
class FieldWalk {
 public:
  FieldWalk(const Driver& driver, DriverInstance& instance, const FileDeclaration& file)
      : driver_(driver), instance_(instance), file_(file) {}

  int32_t Run() {
    const std::vector<FieldEntry>& decoded = instance_.layout.fields;
    instance_.fields.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
      // A loop, because nested groups can end at the same entry. If group 0 has 2 members and the
      // second entry is itself a group of 1, both stop at index 3; the outer one is popped last
      // and its end counts.
      while (!levels_.empty() && i >= levels_.back().stop) {
        end_ = levels_.back().resumeEnd;
        overlaid_ = levels_.back().overlaid;
        levels_.pop_back();
      }
      const int32_t result = Visit(decoded[i], static_cast<uint32_t>(i));
      if (result != kNoError) return result;
    }
    return kNoError;
  }

 private:
  // Placement is judged before the declaration checks, so a misplaced field gives 75 even if it
  // also lacks a name or has an unsupported type.
  int32_t Visit(const FieldEntry& decoded, uint32_t number) {
    DriverFieldEntry entry = EntryFrom(decoded, number);
    if (entry.offset > end_) return kInvalidFieldTypeDescriptor;
    const bool liesOver = entry.offset < end_;
    if (liesOver) {
      auto earlier = firstAt_.find(entry.offset);
      if (earlier == firstAt_.end()) return kInvalidFieldTypeDescriptor;
      // The table index counts from 0, but overlays counts from 1 so that 0 can mean none.
      entry.overlays = earlier->second + 1;
    }
    // Added in 64 bits, so that a large offset plus size cannot wrap around and pass as small.
    if (static_cast<uint64_t>(entry.offset) + entry.size > file_.recordLength) {
      return kInvalidFieldTypeDescriptor;
    }
    // Must be set before Check, which exempts overlaid fields. A member of an overlaid group
    // starts at the group's own offset and would not be recognised by liesOver alone.
    entry.overlaid = liesOver || overlaid_;
    // emplace keeps an existing entry, so the first field at an offset stays the one that later
    // overlays refer to. For a group and its first member that is the group.
    firstAt_.emplace(entry.offset, number);
    if (std::optional<DeclarationFault> fault = Check(entry)) {
      return SetDeclarationError(*fault);
    }
    Advance(decoded, entry, liesOver);
    instance_.fields.push_back(std::move(entry));
    return kNoError;
  }

  std::optional<DeclarationFault> Check(const DriverFieldEntry& entry) {
    if (!entry.overlaid && driver_.RequiresFieldNames() && (file_.attributes & kFileCreate) &&
        entry.label.empty() && entry.externalName.empty()) {
      return FieldFault(kFieldNoName, entry);
    }
    if (!entry.overlaid && !driver_.AcceptsFieldType(entry.type)) {
      return FieldFault(kFieldType, entry);
    }
    // Called for overlaid fields too, unlike the two checks above.
    return driver_.CheckField(entry, recordTotal_);
  }

  void Advance(const FieldEntry& decoded, const DriverFieldEntry& entry, bool liesOver) {
    const uint64_t past = static_cast<uint64_t>(entry.offset) + entry.size;
    if (decoded.IsGroup()) {
      // Saves the outer state before it is changed below. For group number 2 with 1 member, at
      // offset 9 and 12 bytes long, stop is 4 and the end resumes at 21, even if the members cover
      // just one element. An overlaid group resumes at the end reached before it.
      levels_.push_back(Level{entry.number + 1 + static_cast<size_t>(entry.memberCount),
                              liesOver ? end_ : past, overlaid_});
      end_ = entry.offset;
      overlaid_ = entry.overlaid;
      return;
    }
    // An overlay takes no new storage: after a LONG and a STRING over it, the next field is still
    // expected at 4.
    if (!liesOver) end_ = past;
  }

  const Driver& driver_;
  DriverInstance& instance_;
  const FileDeclaration& file_;
  uint64_t end_ = 0;
  bool overlaid_ = false;
  uint64_t recordTotal_ = 0;
  std::vector<Level> levels_;
  std::unordered_map<uint32_t, uint32_t> firstAt_;  // offset -> first field there
};

// Translates bit by bit, so declaration bits not listed here do not reach the entry.
uint32_t KeyAttributes(const KeyDeclaration& key) {
  uint32_t bits = 0;
  if (key.attributes & kKeyDup) bits |= kDriverKeyDup;
  if (key.attributes & kKeyOpt) bits |= kDriverKeyOpt;
  if (key.attributes & kKeyNocase) bits |= kDriverKeyNocase;
  if (key.attributes & kKeyPrimary) bits |= kDriverKeyPrimary;
  if (key.attributes & kKeyIndex) {
    bits |= kDriverKeyIndex;
    if (key.componentCount == 0) bits |= kDriverKeyEmptyIndex;
  }
  return bits;
}

// Stores pointers into instance.fields, so that vector must not grow or be rebuilt while key
// entries exist.
int32_t AddComponents(DriverInstance& instance, const KeyDeclaration& key,
                      DriverKeyEntry& entry) {
  if (key.componentCount > 0 && key.components == nullptr) return kInvalidFieldTypeDescriptor;
  for (uint32_t c = 0; c < key.componentCount; ++c) {
    const int32_t value = key.components[c];
    // The sign carries the direction: -1 is field 1, descending. The table is indexed from 0,
    // hence field - 1 below.
    const uint32_t field = ComponentField(value);
    if (field == 0 || field > instance.fields.size()) return kInvalidFieldTypeDescriptor;
    const DriverFieldEntry& target = instance.fields[field - 1];
    if (target.elementCount > 1) return kInvalidFieldTypeDescriptor;
    entry.components.push_back({&target, ComponentDescending(value)});
  }
  entry.componentCount = key.componentCount;
  return kNoError;
}

}  // namespace

int32_t BuildFieldTable(const Driver& driver, DriverInstance& instance,
                        const FileDeclaration& file) {
  if (file.recordDescriptor == nullptr) return kNoError;  // a record without fields
  DescriptorResult<RecordLayout> layout = DecodeDeclaredRecordDescriptor(file.recordDescriptor);
  if (!layout.ok()) return kInvalidFieldTypeDescriptor;
  // The layout has to be in the instance before the walk, which reads its entries from there.
  instance.layout = std::move(layout.value());
  return FieldWalk(driver, instance, file).Run();
}

int32_t BuildKeyTable(DriverInstance& instance, FileDeclaration& file) {
  if (file.keys == nullptr || file.keyCount == 0) return kNoError;
  const bool create = (file.attributes & kFileCreate) != 0;
  for (uint32_t i = 0; i < file.keyCount; ++i) {
    KeyDeclaration* key = file.keys[i];
    if (key == nullptr) return kInvalidFieldTypeDescriptor;
    // Comes before the count check, so an unnamed key beyond the limit is reported for its missing
    // name.
    if (create && !HasNameOrLabel(key->name, key->nameLength, key->label, key->labelLength)) {
      return SetDeclarationError(DeclarationKind::kKey, kKeyNoName, "", KeyFaultNumber(i),
                                 true, std::nullopt);
    }
    if (i >= kMaxDriverKeys) {
      return SetDeclarationError(DeclarationKind::kKey, kKeyTooMany, "", KeyFaultNumber(i),
                                 true, std::nullopt);
    }
    auto entry = std::make_unique<DriverKeyEntry>();
    entry->owner = &instance;
    entry->externalName = DeclaredText(key->name, key->nameLength);
    entry->label = DeclaredText(key->label, key->labelLength);
    entry->attributes = KeyAttributes(*key);
    entry->number = i;
    entry->declaration = key;
    if (const int32_t result = AddComponents(instance, *key, *entry); result != kNoError) {
      return result;
    }
    // The entry lives on the heap, so this address stays valid when the vector of keys grows. It
    // is set after the components pass, so a key with a bad component is not attached.
    key->driverKey = entry.get();
    instance.keys.push_back(std::move(entry));
  }
  return kNoError;
}

int32_t BuildMemoTable(DriverInstance& instance, FileDeclaration& file) {
  if (file.memos == nullptr || file.memoCount == 0) return kNoError;
  const bool create = (file.attributes & kFileCreate) != 0;
  for (uint32_t i = 0; i < file.memoCount; ++i) {
    MemoDeclaration* memo = file.memos[i];
    if (memo == nullptr) return kInvalidFieldTypeDescriptor;
    memo->number = static_cast<uint8_t>(i + 1);
    std::optional<int32_t> code;
    if (create && !HasNameOrLabel(memo->name, memo->nameLength, memo->label, memo->labelLength)) {
      code = kMemoNoName;
    } else if (i >= kMaxDriverMemos) {
      code = kMemoTooMany;
    }
    // Stands outside the chain above on purpose of precedence: a size of 64001 overrides a missing
    // name or an excess count, while exactly 64000 passes.
    if (memo->size > kMaxMemoSize) code = kMemoTooLarge;
    if (code) {
      return SetDeclarationError(DeclarationKind::kMemo, *code, "",
                                 static_cast<int32_t>(memo->number), true, std::nullopt);
    }
    auto entry = std::make_unique<DriverMemoEntry>();
    entry->externalName = DeclaredText(memo->name, memo->nameLength);
    entry->label = DeclaredText(memo->label, memo->labelLength);
    entry->size = memo->size;
    entry->attributes = memo->attributes;
    entry->owner = &instance;
    entry->declaration = memo;
    // The buffer must keep this size afterwards, since the declaration holds its address and a
    // reallocation would leave that dangling. A memo of size 0 gets a null pointer.
    entry->buffer.assign(memo->size, ' ');
    memo->buffer = entry->buffer.empty() ? nullptr : entry->buffer.data();
    memo->driverMemo = entry.get();
    instance.memos.push_back(std::move(entry));
  }
  return kNoError;
}

}  // namespace kv::filesvc
