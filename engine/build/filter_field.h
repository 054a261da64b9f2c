// FilterField: a record field that a filter may name, and how its value is
// read from the record's bytes.
//
// A field is found by its label or its external name, without regard to case
// (ASCII) and without trailing blanks; the first field in declaration order
// that matches wins. Fields read as follows:
//   BYTE, USHORT, ULONG           unsigned integers (little-endian)
//   SHORT, LONG                   signed integers (little-endian)
//   DATE, TIME                    their packed 32-bit value, which orders as
//                                 the date or time does
//   SREAL, REAL                   IEEE floats (little-endian)
//   BFLOAT4, BFLOAT8              Microsoft Binary Format floats
//   DECIMAL, PDECIMAL             their exact value: an integer without
//                                 places, else a double; a malformed field is
//                                 an invalid value
//   STRING, GROUP                 all their bytes as text
//   CSTRING                       the bytes before the first zero
//   PSTRING                       the length byte's count of bytes after it,
//                                 cut to the field
// Other types (MEMO, BLOB, ...), fields with dimensions, and fields whose
// size does not fit their type cannot be compared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/build/filter_value.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::engine {

struct FilterField {
  std::string label;          // e.g. "PEO:SURNAME"
  std::string external_name;  // may be empty
  uint8_t type = 0;           // filesvc::DataType number
  uint32_t offset = 0;        // from the start of the record
  uint32_t size = 0;          // bytes in the record
  uint8_t places = 0;         // DECIMAL, PDECIMAL
  uint32_t element_count = 1;

  bool Matches(std::string_view name) const;
};

enum class FieldClass : uint8_t { kNumber, kText, kNotComparable };

FieldClass ClassOf(const FilterField& field);

// The field's value in record, which must hold the field's bytes. Text values
// view the record's bytes.
FilterValue ReadField(const FilterField& field, std::span<const uint8_t> record);

// The fields of a decoded record layout, in declaration order.
std::vector<FilterField> FilterFieldsOf(const filesvc::RecordLayout& layout);

}  // namespace kv::engine
