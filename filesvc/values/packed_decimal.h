// Packed decimals: the storage forms of DECIMAL and PDECIMAL fields.
//
// A field of n bytes holds 2n - 1 decimal digits, one per nibble, most
// significant first; the declared places are the last digits, so a field of
// n bytes with p places is DECIMAL(2n-1,p).
//   DECIMAL:  the high nibble of the first byte is the sign (0 positive,
//             0xF negative), the digits follow. -12.34 in 3 bytes with 2
//             places is F0 12 34.
//   PDECIMAL: the digits come first, the low nibble of the last byte is the
//             sign (0xF positive, 0xD negative). -12.34 is 01 23 4D.
//
// Values are exchanged either as an unscaled integer (the number times
// 10^places, -1234 for -12.34) or as decimal text. Writing never rounds: a
// value that does not fit, or text with significant digits below the declared
// places, is refused and the field is left as it was. Reading refuses a field
// with a digit nibble above 9 or an unknown sign nibble. Zero is always
// written with the positive sign.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::filesvc {

enum class DecimalForm { kDecimal, kPDecimal };

// Digits a field of `size` bytes holds: 2 * size - 1 (0 for an empty field).
uint32_t DecimalDigits(uint32_t size);

bool EncodeDecimal(DecimalForm form, int64_t unscaled, std::span<uint8_t> field);
bool EncodeDecimalText(DecimalForm form, std::string_view text, uint32_t places,
                       std::span<uint8_t> field);

// nullopt for a malformed field or a value beyond the range of int64_t.
std::optional<int64_t> DecodeDecimal(DecimalForm form,
                                     std::span<const uint8_t> field);
// "-12.34", "0.05", "7"; nullopt for a malformed field.
std::optional<std::string> DecodeDecimalText(DecimalForm form,
                                             std::span<const uint8_t> field,
                                             uint32_t places);

}  // namespace kv::filesvc
