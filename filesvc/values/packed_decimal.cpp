/*
 * Converts signed decimal numbers between packed fields and either an int64_t or text. A byte
 * holds two nibbles, and one nibble of the field is the sign: the first in DECIMAL, the last in
 * PDECIMAL. Both encoders reduce their input to a sign and a string of digits for WriteDigits, and
 * both decoders start from what ReadDigits returns, so those two functions alone deal with the
 * layout of the forms. The decimal point is not stored; the text functions take the number of
 * places from the caller.
 */
#include "filesvc/values/packed_decimal.h"

#include <algorithm>
#include <vector>

namespace kv::filesvc {

namespace {

constexpr uint8_t kDecimalPositive = 0x0;
constexpr uint8_t kDecimalNegative = 0xF;
constexpr uint8_t kPDecimalPositive = 0xF;
constexpr uint8_t kPDecimalNegative = 0xD;

// A decimal number as a sign and exactly DecimalDigits(size) digit characters.
struct Digits {
  bool negative = false;
  std::string digits;
};

uint8_t Nibble(std::span<const uint8_t> field, size_t i) {
  const uint8_t b = field[i / 2];
  return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

void SetNibble(std::vector<uint8_t>& bytes, size_t i, uint8_t v) {
  uint8_t& b = bytes[i / 2];
  b = (i % 2 == 0) ? static_cast<uint8_t>((b & 0x0F) | (v << 4))
                   : static_cast<uint8_t>((b & 0xF0) | v);
}

std::optional<Digits> ReadDigits(DecimalForm form,
                                 std::span<const uint8_t> field) {
  if (field.empty()) return std::nullopt;
  const size_t count = DecimalDigits(static_cast<uint32_t>(field.size()));
  // The count is odd, so for PDECIMAL the nibble after the digits is the low half of the last
  // byte.
  const size_t sign_at = form == DecimalForm::kDecimal ? 0 : count;
  const size_t first = form == DecimalForm::kDecimal ? 1 : 0;
  Digits out;
  const uint8_t sign = Nibble(field, sign_at);
  if (form == DecimalForm::kDecimal) {
    if (sign != kDecimalPositive && sign != kDecimalNegative) return std::nullopt;
    out.negative = sign == kDecimalNegative;
  } else {
    if (sign != kPDecimalPositive && sign != kPDecimalNegative) return std::nullopt;
    out.negative = sign == kPDecimalNegative;
  }
  out.digits.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t d = Nibble(field, first + i);
    if (d > 9) return std::nullopt;
    out.digits.push_back(static_cast<char>('0' + d));
  }
  return out;
}

// `magnitude` holds only digits, without leading zeros beyond what fits.
bool WriteDigits(DecimalForm form, bool negative, std::string_view magnitude,
                 std::span<uint8_t> field) {
  if (field.empty()) return false;
  while (magnitude.size() > 1 && magnitude.front() == '0') magnitude.remove_prefix(1);
  const size_t count = DecimalDigits(static_cast<uint32_t>(field.size()));
  if (magnitude.size() > count) return false;
  const bool zero = magnitude.find_first_not_of('0') == std::string_view::npos;
  // Zero is stored with the positive sign, so -0 and 0 give the same bytes.
  if (zero) negative = false;

  // The checks that can fail come before this point, so a field is left unchanged when its value
  // does not fit. In three bytes -123 has pad 2 and becomes F0 01 23 in DECIMAL and 00 12 3D in
  // PDECIMAL.
  std::vector<uint8_t> bytes(field.size(), 0);
  const size_t first = form == DecimalForm::kDecimal ? 1 : 0;
  const size_t pad = count - magnitude.size();
  for (size_t i = 0; i < magnitude.size(); ++i) {
    SetNibble(bytes, first + pad + i, static_cast<uint8_t>(magnitude[i] - '0'));
  }
  if (form == DecimalForm::kDecimal) {
    SetNibble(bytes, 0, negative ? kDecimalNegative : kDecimalPositive);
  } else {
    SetNibble(bytes, count, negative ? kPDecimalNegative : kPDecimalPositive);
  }
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return true;
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

uint32_t DecimalDigits(uint32_t size) { return size == 0 ? 0 : 2 * size - 1; }

bool EncodeDecimal(DecimalForm form, int64_t unscaled, std::span<uint8_t> field) {
  const bool negative = unscaled < 0;
  // Negate in unsigned arithmetic so that INT64_MIN has a magnitude too.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(unscaled)
                                      : static_cast<uint64_t>(unscaled);
  return WriteDigits(form, negative, std::to_string(magnitude), field);
}

bool EncodeDecimalText(DecimalForm form, std::string_view text, uint32_t places,
                       std::span<uint8_t> field) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string_view whole = text;
  std::string_view fraction;
  if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  // Either side of the point may be empty, as in "5." or ".5", but not both, which also rejects
  // blank text and a lone sign.
  if (whole.empty() && fraction.empty()) return false;
  if (!AllDigits(whole) || !AllDigits(fraction)) return false;
  // Digits below the declared places must be zeros: nothing is rounded away.
  if (fraction.size() > places) {
    if (fraction.substr(places).find_first_not_of('0') != std::string_view::npos) {
      return false;
    }
    fraction = fraction.substr(0, places);
  }
  // Checked before the padding below, whose length would otherwise grow with whatever `places` the
  // caller passes.
  if (places > DecimalDigits(static_cast<uint32_t>(field.size()))) return false;
  std::string magnitude(whole);
  magnitude.append(fraction);
  // "-1.5" with 2 places becomes the magnitude 150.
  magnitude.append(places - fraction.size(), '0');
  // Reached by ".0" with 0 places, where the fraction was cut to nothing.
  if (magnitude.empty()) magnitude.push_back('0');
  return WriteDigits(form, negative, magnitude, field);
}

std::optional<int64_t> DecodeDecimal(DecimalForm form,
                                     std::span<const uint8_t> field) {
  const std::optional<Digits> d = ReadDigits(form, field);
  if (!d) return std::nullopt;
  // Accumulate negatively: the range of int64_t reaches one further below 0.
  constexpr int64_t kMin = INT64_MIN;
  int64_t value = 0;
  for (const char c : d->digits) {
    const int digit = c - '0';
    // Tests value * 10 - digit against the minimum without computing it. Division truncates toward
    // zero, which rounds this negative bound up: at -922337203685477580 a next digit of 8 is
    // accepted and gives INT64_MIN, while 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (d->negative) return value;
  // The magnitude 9223372036854775808 fits int64_t only as a negative number.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::optional<std::string> DecodeDecimalText(DecimalForm form,
                                             std::span<const uint8_t> field,
                                             uint32_t places) {
  const std::optional<Digits> d = ReadDigits(form, field);
  if (!d) return std::nullopt;
  std::string digits = d->digits;
  // At least one digit must stand before the point: 5 from a one-byte field with 2 places is
  // padded to 005 and comes out as 0.05.
  if (digits.size() < static_cast<size_t>(places) + 1) {
    digits.insert(0, places + 1 - digits.size(), '0');
  }
  const size_t point = digits.size() - places;
  std::string whole = digits.substr(0, point);
  const size_t nonzero = whole.find_first_not_of('0');
  whole = nonzero == std::string::npos ? "0" : whole.substr(nonzero);
  std::string out;
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  // A stored negative zero is given without its minus sign.
  if (d->negative && !zero) out.push_back('-');
  out += whole;
  if (places > 0) {
    out.push_back('.');
    out += digits.substr(point);
  }
  return out;
}

}  // namespace kv::filesvc
