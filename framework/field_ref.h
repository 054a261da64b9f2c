// FieldRef: a reference to one field inside a record buffer, and FieldValue:
// a value of a field's type owned by its holder.
//
// The framework reads and writes record fields through references: a key
// component's field, the two sides of a relation's link, the saved value of a
// linking field. A reference names the bytes of the field (address, type,
// size, decimal places) and reads and writes the value in the field's own
// storage form (filesvc/values/data_types.h); it does not own the bytes. A null
// reference reads as the empty text and zero, and ignores writes.
//
// Values of any type meet by one rule: two numeric fields exchange and
// compare numbers; any other pairing goes through the text form (strings
// without their trailing blanks, numbers in decimal). Writes never overflow
// a field: texts are cut to the field, numbers that do not fit a packed
// decimal leave it as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filesvc/values/field_values.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::framework {

struct FieldRef {
  uint8_t* data = nullptr;
  uint8_t type = 0;
  uint32_t size = 0;
  uint8_t places = 0;

  // Field `number` (from 1) of a decoded layout inside `record`; a null
  // reference when there is no such field or it is a group, memo or blob.
  static FieldRef Of(const filesvc::RecordLayout& layout, uint32_t number, uint8_t* record);

  bool valid() const { return data != nullptr && size != 0; }
  bool IsString() const;
  bool IsNumeric() const;

  std::string Text() const;
  double Number() const;
  void SetText(std::string_view text) const;
  void SetNumber(double value) const;
  // Blank, lowest or highest value of the type.
  void Clear(filesvc::ClearValue value) const;
  // This field := the other's value, by the rule above.
  void Assign(const FieldRef& from) const;
};

// 1 when the values are equal: exact by the rule above, or without regard
// to case (the upper-case text forms of both).
bool ValuesEqual(const FieldRef& a, const FieldRef& b, bool exact);

// A value shaped like a field (same type, size and places), held in bytes of
// its own. Copying copies the value.
class FieldValue {
 public:
  FieldValue() = default;
  explicit FieldValue(const FieldRef& shape);
  FieldValue(const FieldValue& other);
  FieldValue& operator=(const FieldValue& other);

  FieldRef ref() const;

 private:
  mutable std::vector<uint8_t> bytes_;
  uint8_t type_ = 0;
  uint8_t places_ = 0;
};

}  // namespace kv::framework
