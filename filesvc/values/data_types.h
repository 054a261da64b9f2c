// Data types: the numbers that name the type of a record field.
//
// The numbers are fixed: record descriptors, trace output and the drivers'
// tables all use them. Types 1 to 27 (except 12, 15, 16, 17, 23 to 26) can
// describe a file field; the others name the runtime's own values and never
// describe one. Any number not listed here is shown as "UNKNOWN".
#pragma once

#include <cstdint>

namespace kv::filesvc {

enum class DataType : uint8_t {
  END = 0,
  BYTE = 1,
  SHORT = 2,
  USHORT = 3,
  DATE = 4,
  TIME = 5,
  LONG = 6,
  ULONG = 7,
  SREAL = 8,
  REAL = 9,
  DECIMAL = 10,
  PDECIMAL = 11,
  DUM1 = 12,
  BFLOAT4 = 13,
  BFLOAT8 = 14,
  ANY = 15,
  TEMPUFO = 16,
  // 17 has no name of its own; it is shown as "(17)".
  STRING = 18,
  CSTRING = 19,
  PSTRING = 20,
  MEMO = 21,
  GROUP = 22,
  CLASS = 23,
  ARRAY = 24,
  FIELD = 25,
  QUEUE = 26,
  BLOB = 27,
  STACKSTR = 28,
  PICTURE = 29,
  STDNUM = 30,
};

inline constexpr uint8_t TypeNumber(DataType type) {
  return static_cast<uint8_t>(type);
}

// The type's name ("BYTE", "(17)", ...), or "UNKNOWN" for any other number.
const char* DataTypeName(int32_t type);

// True for the types that can describe a file field: BYTE to PDECIMAL,
// BFLOAT4, BFLOAT8, STRING to GROUP and BLOB.
bool IsFileFieldType(int32_t type);

// True for STRING, CSTRING and PSTRING: fixed-size texts in the record.
bool IsStringType(int32_t type);

// True for DECIMAL and PDECIMAL: packed decimals of a declared size.
bool IsDecimalType(int32_t type);

// The size in bytes of a type whose size follows from the type alone (BYTE 1,
// SHORT 2, ... REAL 8, BFLOAT4 4, BFLOAT8 8); 0 for every other type, whose
// size is declared (texts, decimals, groups) or not part of the record.
uint32_t FixedTypeSize(int32_t type);

}  // namespace kv::filesvc
