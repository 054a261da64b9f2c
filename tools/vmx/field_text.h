// FieldText: the text form of record fields, as vmx dump prints them and vmx
// import reads them back.
//
//   BYTE, SHORT, USHORT, LONG, ULONG   decimal
//   SREAL, REAL, BFLOAT4, BFLOAT8      decimal, the shortest text that reads
//                                      back as the same value, no exponent;
//                                      inf, -inf, nan, -nan for the values
//                                      that are not finite
//   DECIMAL, PDECIMAL                  decimal text with every declared place
//   DATE                               yyyy-mm-dd, empty for no date
//   TIME                               hh:mm:ss.cc, empty for no time
//   STRING, CSTRING, PSTRING           the text without trailing blanks, in
//                                      UTF-8 (records hold Windows-1252)
//   anything else (a dimensioned       the bytes as hexadecimal digits
//   GROUP element, unknown types)
//
// Reading is strict: a value that the field cannot hold exactly (too long, out
// of range, more places than declared, a character Windows-1252 lacks, a day
// its month does not have) is refused with the reason and the field left as
// it was. An empty text is the field's blank value. One rule holds for every floating type: a value is
// taken when the type can hold it. SREAL and REAL (IEEE 754) hold
// infinities and NaN, so inf, -inf, nan and -nan are taken (only so
// spelt); BFLOAT4 and BFLOAT8 hold neither and refuse them, as they refuse
// a value beyond their range. A dump therefore always reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::vmx {

// One element of a field: where it lies and how it is stored.
struct FieldPlace {
  uint8_t type = 0;
  uint32_t offset = 0;
  uint32_t size = 0;    // bytes of the element
  uint8_t places = 0;   // DECIMAL, PDECIMAL
};

std::string FormatField(const FieldPlace& field, std::span<const uint8_t> record);

// nullopt when stored; else why the text does not fit.
std::optional<std::string> ParseField(const FieldPlace& field, const std::string& text,
                                      std::span<uint8_t> record);

// Hexadecimal digits of bytes, and back (nullopt for anything but pairs of
// hexadecimal digits).
std::string ToHex(std::span<const uint8_t> bytes);
std::optional<std::string> FromHex(const std::string& text);

// Windows-1252 bytes as UTF-8, and back (nullopt when a character of the text
// has no Windows-1252 form or the UTF-8 is malformed).
std::string TextOfRecord(std::string_view windows1252);
std::optional<std::string> RecordTextOf(const std::string& utf8);

}  // namespace kv::vmx
