// Test support: a small record with one field of each comparable type, for
// the filter tests and the filter fuzz target.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/build/filter_field.h"
#include "filesvc/values/binary_float.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/packed_decimal.h"

namespace kv::engine::testing {

// Builds one fixed 81-byte record and the field list that describes it, so that filters can be
// tried on known values. TestFields and TestRecord share no layout constant: the offsets and sizes
// are written out in both, so a field that moves must be changed in each.
inline FilterField TestField(const char* label, filesvc::DataType type, uint32_t offset,
                             uint32_t size, uint8_t places = 0, uint32_t count = 1) {
  FilterField f;
  f.label = label;
  f.type = filesvc::TypeNumber(type);
  f.offset = offset;
  f.size = size;
  f.places = places;
  f.element_count = count;
  return f;
}

inline std::vector<FilterField> TestFields() {
  using filesvc::DataType;
  // Fields lie end to end without padding. PEO:LIST's size 12 covers all three 4-byte elements,
  // and PEO:NOTES takes no record bytes, so its offset is the record's end.
  std::vector<FilterField> f = {
      TestField("PEO:ID", DataType::LONG, 0, 4),
      TestField("PEO:AGE", DataType::SHORT, 4, 2),
      TestField("PEO:FLAGS", DataType::BYTE, 6, 1),
      TestField("PEO:COUNT", DataType::USHORT, 7, 2),
      TestField("PEO:TOTAL", DataType::ULONG, 9, 4),
      TestField("PEO:SURNAME", DataType::STRING, 13, 10),
      TestField("PEO:CITY", DataType::CSTRING, 23, 8),
      TestField("PEO:CODE", DataType::PSTRING, 31, 5),
      TestField("PEO:PRICE", DataType::DECIMAL, 36, 4, 2),
      TestField("PEO:PPRICE", DataType::PDECIMAL, 40, 3),
      TestField("PEO:RATE", DataType::REAL, 43, 8),
      TestField("PEO:SRATE", DataType::SREAL, 51, 4),
      TestField("PEO:BF4", DataType::BFLOAT4, 55, 4),
      TestField("PEO:BORN", DataType::DATE, 59, 4),
      TestField("PEO:AT", DataType::TIME, 63, 4),
      TestField("PEO:NOTES", DataType::MEMO, 81, 0),
      TestField("PEO:LIST", DataType::LONG, 67, 12, 0, 3),
      TestField("PEO:BAD", DataType::DECIMAL, 79, 2),
  };
  // Index 5 is PEO:SURNAME; inserting a field ahead of it shifts this.
  f[5].external_name = "Surname";
  return f;
}

inline constexpr uint32_t kTestBorn = 2024u * 65536 + 2 * 256 + 29;  // 2024-02-29

inline std::vector<uint8_t> TestRecord() {
  // PEO:LIST, bytes 67 to 78, is never written below and keeps these zeros.
  std::vector<uint8_t> r(81, 0);
  // Stores the low byte first: -7 in two bytes becomes F9 FF.
  auto put = [&r](uint32_t offset, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) r[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0, 42, 4);
  put(4, static_cast<uint16_t>(-7), 2);
  // This and the next two values exceed the signed range of their width, so a sign-extending read
  // shows up as negative.
  put(6, 200, 1);
  put(7, 60000, 2);
  put(9, 4000000000u, 4);
  std::memcpy(&r[13], "Smith     ", 10);
  std::memcpy(&r[23], "Oslo\0xyz", 8);
  // Length 3 gives "Ann"; the copied "i" lies past it. The literal is split because \x would
  // otherwise take the A as a hex digit.
  std::memcpy(&r[31], "\x03" "Annie", 5);
  filesvc::EncodeDecimal(filesvc::DecimalForm::kDecimal, 1234, std::span(&r[36], 4));
  filesvc::EncodeDecimal(filesvc::DecimalForm::kPDecimal, -5, std::span(&r[40], 3));
  double rate = 2.5;
  std::memcpy(&r[43], &rate, 8);
  float srate = 0.1f;
  std::memcpy(&r[51], &srate, 4);
  filesvc::EncodeBfloat4(3.0, &r[55]);
  filesvc::WritePacked(kTestBorn, &r[59]);
  filesvc::WritePacked(filesvc::PackTime({13, 5, 0, 0}), &r[63]);
  r[79] = 0xAB;  // not a decimal: digit nibbles above 9
  r[80] = 0xCD;
  return r;
}

}  // namespace kv::engine::testing
