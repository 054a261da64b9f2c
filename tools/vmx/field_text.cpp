// Field values to text and back.
#include "tools/vmx/field_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "filesvc/values/field_bytes.h"
#include "filesvc/values/binary_float.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/packed_decimal.h"
#include "platform/charset.h"

namespace kv::vmx {
namespace {

using filesvc::DataType;

// The type comes as a number; in FormatField and ParseField one with no enumerator ends in the
// default branches, which treat the field as raw bytes in hex.
DataType TypeOf(const FieldPlace& f) { return static_cast<DataType>(f.type); }

using filesvc::LoadField;
using filesvc::StoreField;

// Gives the fewest digits that read back as the same T, without an exponent. T matters: 0.1 held
// as a float gives 0.1, while the same value widened to double would give 0.10000000149011612.
template <typename T>
std::string Shortest(T value) {
  // Fixed notation can be long: the largest double has 309 digits, and the smallest ones need over
  // 320 characters, which still fits.
  char buffer[512];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::to_string(value);
  return std::string(buffer, r.ptr);
}

// A value for which UnpackDate finds no date becomes the empty text, which ParseField stores as
// zero bytes.
std::string FormatDate(uint32_t packed) {
  const auto date = filesvc::UnpackDate(packed);
  if (!date) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{date->year}, unsigned{date->month},
                unsigned{date->day});
  return text;
}

std::string FormatTime(uint32_t packed) {
  const auto time = filesvc::UnpackTime(packed);
  if (!time) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", unsigned{time->hours},
                unsigned{time->minutes}, unsigned{time->seconds}, unsigned{time->hundredths});
  return text;
}

std::string TrimBlanks(std::string text) {
  // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The characters a text field holds, as stored.
std::string StoredText(const FieldPlace& f, const uint8_t* p) {
  const char* c = reinterpret_cast<const char*>(p);
  switch (TypeOf(f)) {
    // Ends at the first zero byte, or at the field's end if there is none.
    case DataType::CSTRING: return std::string(c, strnlen(c, f.size));
    case DataType::PSTRING: {
      // The length byte is record data and may claim too much: 200 in a field of 21 bytes is cut
      // to 20, so the copy stays inside the field.
      const size_t n = std::min<size_t>(p[0], f.size == 0 ? 0 : f.size - 1);
      return TrimBlanks(std::string(c + 1, n));
    }
    default: return TrimBlanks(std::string(c, f.size));
  }
}

// Reads into 64 bits, wide enough for each type it is used with, so that the range check sees the
// true value: 300 for a BYTE gives "out of range (0 to 255)" instead of wrapping to 44. Nothing is
// stored unless the check passes. Like the other Parse functions that take p, it returns nullopt
// on success and a message on failure.
template <typename T>
std::optional<std::string> ParseInteger(const std::string& text, uint8_t* p) {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  // r.ptr short of the end means that text is left over, so 12x and 1.5 are refused.
  if (r.ec != std::errc() || r.ptr != end) return "not a whole number";
  if (v < int64_t{std::numeric_limits<T>::min()} || v > int64_t{std::numeric_limits<T>::max()}) {
    return "out of range (" + std::to_string(std::numeric_limits<T>::min()) + " to " +
           std::to_string(std::numeric_limits<T>::max()) + ")";
  }
  StoreField<T>(p, static_cast<T>(v));
  return std::nullopt;
}

// A decimal number, or one of the texts dump writes for the values that are
// not finite: inf, -inf, nan, -nan (a NaN with its sign bit set). Other
// spellings the C library would take ("INF", "infinity", "nan(1)") are
// refused, so that a word typed by mistake does not pass as a number.
std::optional<double> ParseReal(const std::string& text) {
  // Skips a minus sign so that -inf and -nan are checked against the same two names.
  const size_t word = !text.empty() && text[0] == '-' ? 1 : 0;
  if (word < text.size() && std::isalpha(static_cast<unsigned char>(text[word]))) {
    const std::string name = text.substr(word);
    if (name != "inf" && name != "nan") return std::nullopt;
  }
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  // A number too large for a double, such as 1e400, sets r.ec and is refused, as is anything left
  // after the number.
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

// Days of a month of the Gregorian calendar.
unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads "d+" from text at *pos up to a separator; nullopt for no digits.
std::optional<unsigned> Digits(const std::string& text, size_t* pos, size_t count) {
  // Takes exactly count digits and moves *pos only on success: in 2024-1-05 the month meets "1-"
  // and fails.
  if (*pos + count > text.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[*pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *pos += count;
  return v;
}

bool Expect(const std::string& text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

// Each part is read only if the one before it was, so d has a value only when the whole pattern
// matched. The range checks come next, and the packed date is written last.
std::optional<std::string> ParseDate(const std::string& text, uint8_t* p) {
  size_t pos = 0;
  const auto y = Digits(text, &pos, 4);
  const bool dash1 = y && Expect(text, &pos, '-');
  const auto m = dash1 ? Digits(text, &pos, 2) : std::nullopt;
  const bool dash2 = m && Expect(text, &pos, '-');
  const auto d = dash2 ? Digits(text, &pos, 2) : std::nullopt;
  if (!d || pos != text.size()) return "not a date (yyyy-mm-dd)";
  // The month has to be checked before DaysInMonth uses it as an index.
  if (*y == 0 || *m < 1 || *m > 12 || *d < 1) return "not a valid date";
  // 2023-02-29 is refused here, with 28 days named in the message.
  if (*d > DaysInMonth(*y, *m)) {
    return "not a valid date (month " + std::to_string(*m) + " of " + std::to_string(*y) +
           " has " + std::to_string(DaysInMonth(*y, *m)) + " days)";
  }
  filesvc::WritePacked(filesvc::PackDate({static_cast<uint16_t>(*y), static_cast<uint8_t>(*m),
                                          static_cast<uint8_t>(*d)}),
                       p);
  return std::nullopt;
}

std::optional<std::string> ParseTime(const std::string& text, uint8_t* p) {
  size_t pos = 0;
  const auto h = Digits(text, &pos, 2);
  const bool c1 = h && Expect(text, &pos, ':');
  const auto m = c1 ? Digits(text, &pos, 2) : std::nullopt;
  // Seconds and hundredths may be left out and then stay 0: 09:30 means 09:30:00.00. A separator
  // without its digits, as in "09:30:", makes the part nullopt, and the text is refused.
  std::optional<unsigned> s = 0, cc = 0;
  if (m && pos < text.size()) {
    s = Expect(text, &pos, ':') ? Digits(text, &pos, 2) : std::nullopt;
    if (s && pos < text.size()) cc = Expect(text, &pos, '.') ? Digits(text, &pos, 2) : std::nullopt;
  }
  if (!m || !s || !cc || pos != text.size()) return "not a time (hh:mm:ss.cc)";
  // Hundredths need no check, since two digits cannot exceed 99.
  if (*h > 23 || *m > 59 || *s > 59) return "not a valid time";
  const uint32_t packed = filesvc::PackTime({static_cast<uint8_t>(*h), static_cast<uint8_t>(*m),
                                             static_cast<uint8_t>(*s), static_cast<uint8_t>(*cc)});
  // Midnight would be stored as the same zero that ParseField writes for an empty text, so it is
  // refused rather than read back as no time.
  if (packed == 0) return "00:00:00.00 cannot be stored: a time of 0 means no time";
  filesvc::WritePacked(packed, p);
  return std::nullopt;
}

std::optional<std::string> ParseText(const FieldPlace& f, const std::string& text, uint8_t* p) {
  // Converted first, because the limit below counts stored bytes: é takes two bytes in UTF-8 but
  // one in the field.
  const std::optional<std::string> stored = RecordTextOf(text);
  if (!stored) return "has a character that Windows-1252 lacks";
  const DataType type = TypeOf(f);
  // CSTRING and PSTRING lose one byte to the closing zero or the length, so 21 bytes hold 20
  // characters.
  const size_t room = type == DataType::STRING ? f.size : (f.size == 0 ? 0 : f.size - 1);
  // One length byte counts to 255 at most, however large the field is.
  const size_t limit = type == DataType::PSTRING ? std::min<size_t>(room, 255) : room;
  if (stored->size() > limit) {
    return "longer than the field (" + std::to_string(limit) + " characters)";
  }
  // StoredText would stop at that byte and lose the rest.
  if (type == DataType::CSTRING && stored->find('\0') != std::string::npos) {
    return "holds a zero byte";
  }
  // Each branch fills the whole field first, so no byte of an older, longer value remains; for a
  // CSTRING the fill also supplies the closing zero.
  switch (type) {
    case DataType::CSTRING:
      std::memset(p, 0, f.size);
      std::memcpy(p, stored->data(), stored->size());
      break;
    case DataType::PSTRING:
      std::memset(p, 0, f.size);
      p[0] = static_cast<uint8_t>(stored->size());
      std::memcpy(p + 1, stored->data(), stored->size());
      break;
    default:
      std::memset(p, ' ', f.size);
      std::memcpy(p, stored->data(), stored->size());
      break;
  }
  return std::nullopt;
}

std::optional<std::string> ParseNumber(const FieldPlace& f, const std::string& text, uint8_t* p) {
  switch (TypeOf(f)) {
    case DataType::BYTE: return ParseInteger<uint8_t>(text, p);
    case DataType::SHORT: return ParseInteger<int16_t>(text, p);
    case DataType::USHORT: return ParseInteger<uint16_t>(text, p);
    case DataType::LONG: return ParseInteger<int32_t>(text, p);
    case DataType::ULONG: return ParseInteger<uint32_t>(text, p);
    case DataType::SREAL: {
      const auto v = ParseReal(text);
      if (!v) return "not a number";
      // Converting a finite double beyond the float range is undefined in C++, so 1e39 is refused
      // before the cast; inf and nan pass, as a float can hold them.
      if (std::isfinite(*v) && std::fabs(*v) > std::numeric_limits<float>::max()) {
        return "out of range for an SREAL";
      }
      StoreField<float>(p, static_cast<float>(*v));
      return std::nullopt;
    }
    case DataType::REAL: {
      const auto v = ParseReal(text);
      if (!v) return "not a number";
      StoreField<double>(p, *v);
      return std::nullopt;
    }
    case DataType::BFLOAT4:
    case DataType::BFLOAT8: {
      const auto v = ParseReal(text);
      if (!v) return "not a number";
      if (!std::isfinite(*v)) {
        return std::string("a ") + (TypeOf(f) == DataType::BFLOAT4 ? "BFLOAT4" : "BFLOAT8") +
               " holds no infinity and no NaN";
      }
      const bool ok = TypeOf(f) == DataType::BFLOAT4 ? filesvc::EncodeBfloat4(*v, p)
                                                     : filesvc::EncodeBfloat8(*v, p);
      if (!ok) return "out of range for the field";
      return std::nullopt;
    }
    case DataType::DECIMAL:
    case DataType::PDECIMAL: {
      const auto form = TypeOf(f) == DataType::DECIMAL ? filesvc::DecimalForm::kDecimal
                                                       : filesvc::DecimalForm::kPDecimal;
      // The encoder gets the text itself, not a double from ParseReal, so no binary rounding
      // touches the digits.
      if (!filesvc::EncodeDecimalText(form, text, f.places, {p, f.size})) {
        return "not a decimal that fits " + std::to_string(filesvc::DecimalDigits(f.size)) +
               " digits with " + std::to_string(f.places) + " places";
      }
      return std::nullopt;
    }
    default: break;
  }
  return "cannot be read for this type";
}

}  // namespace

std::string FormatField(const FieldPlace& f, std::span<const uint8_t> record) {
  if (f.offset + f.size > record.size()) return "";
  const uint8_t* p = record.data() + f.offset;
  switch (TypeOf(f)) {
    case DataType::BYTE: return std::to_string(p[0]);
    case DataType::SHORT: return std::to_string(LoadField<int16_t>(p));
    case DataType::USHORT: return std::to_string(LoadField<uint16_t>(p));
    case DataType::LONG: return std::to_string(LoadField<int32_t>(p));
    case DataType::ULONG: return std::to_string(LoadField<uint32_t>(p));
    case DataType::SREAL: return Shortest(LoadField<float>(p));
    case DataType::REAL: return Shortest(LoadField<double>(p));
    case DataType::BFLOAT4: return Shortest(filesvc::DecodeBfloat4(p));
    case DataType::BFLOAT8: return Shortest(filesvc::DecodeBfloat8(p));
    case DataType::DATE: return FormatDate(filesvc::ReadPacked(p));
    case DataType::TIME: return FormatTime(filesvc::ReadPacked(p));
    case DataType::DECIMAL:
    case DataType::PDECIMAL: {
      const auto form = TypeOf(f) == DataType::DECIMAL ? filesvc::DecimalForm::kDecimal
                                                       : filesvc::DecimalForm::kPDecimal;
      const auto text = filesvc::DecodeDecimalText(form, {p, f.size}, f.places);
      // Bytes that do not decode as a decimal are shown in hex, so the field's content stays
      // visible.
      return text ? *text : ToHex({p, f.size});
    }
    case DataType::STRING:
    case DataType::CSTRING:
    case DataType::PSTRING: return TextOfRecord(StoredText(f, p));
    default: return ToHex({p, f.size});
  }
}

std::optional<std::string> ParseField(const FieldPlace& f, const std::string& text,
                                      std::span<uint8_t> record) {
  if (f.offset + f.size > record.size()) return "lies outside the record";
  uint8_t* p = record.data() + f.offset;
  const DataType type = TypeOf(f);
  // Text fields go first, because an empty text must become blanks in a STRING, not the zero fill
  // used below.
  if (filesvc::IsStringType(f.type)) return ParseText(f, text, p);
  if (text.empty()) {
    // The blank value: zero, no date, no time; a decimal's positive zero.
    if (type == DataType::DECIMAL || type == DataType::PDECIMAL) {
      return ParseNumber(f, "0", p);
    }
    std::memset(p, 0, f.size);
    return std::nullopt;
  }
  if (type == DataType::DATE) return ParseDate(text, p);
  if (type == DataType::TIME) return ParseTime(text, p);
  switch (type) {
    case DataType::BYTE: case DataType::SHORT: case DataType::USHORT: case DataType::LONG:
    case DataType::ULONG: case DataType::SREAL: case DataType::REAL: case DataType::BFLOAT4:
    case DataType::BFLOAT8: case DataType::DECIMAL: case DataType::PDECIMAL:
      return ParseNumber(f, text, p);
    default: break;
  }
  // Types without a text form of their own use the hex that FormatField gives them, two digits a
  // byte: a 4-byte field needs exactly 8.
  const std::optional<std::string> bytes = FromHex(text);
  if (!bytes || bytes->size() != f.size) {
    return "must be " + std::to_string(f.size * 2) + " hexadecimal digits";
  }
  std::memcpy(p, bytes->data(), f.size);
  return std::nullopt;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high half comes first, the order in which FromHex reads the pair.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<std::string> FromHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "1F" this is 1 * 16 + 15 = 31.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string TextOfRecord(std::string_view windows1252) {
  return platform::Windows1252ToUtf8(windows1252);
}

std::optional<std::string> RecordTextOf(const std::string& utf8) {
  std::string stored = platform::Utf8ToWindows1252(utf8);
  // Converting back and comparing finds a character with no Windows-1252 form, such as a Greek
  // alpha, without depending on what the converter puts in its place.
  if (platform::Windows1252ToUtf8(stored) != utf8) return std::nullopt;
  return stored;
}

}  // namespace kv::vmx
