// Microsoft Binary Format floats: the storage forms of BFLOAT4 and BFLOAT8.
//
// BFLOAT4 (4 bytes): byte 3 is the exponent, the top bit of byte 2 the sign,
// the remaining 23 bits of bytes 0-2 the mantissa below an implied leading 1.
// BFLOAT8 (8 bytes): byte 7 the exponent, the top bit of byte 6 the sign, the
// remaining 55 bits of bytes 0-6 the mantissa. The value is
// (1 + mantissa / 2^bits) * 2^(exponent - 129); an exponent of 0 means zero,
// whatever the other bits hold. There are no infinities, NaNs or subnormals,
// and no negative zero.
//
// Conversion from double rounds to nearest (ties to even). A value too large
// for the format, an infinity or a NaN is refused; a value too small becomes
// zero. Reading a BFLOAT4 is exact; reading a BFLOAT8 rounds its 56-bit
// significand to the 53 bits of a double.
#pragma once

#include <cstdint>

namespace kv::filesvc {

double DecodeBfloat4(const uint8_t* bytes);
double DecodeBfloat8(const uint8_t* bytes);

// Write 4 or 8 bytes; false (nothing written) when the value cannot be held.
bool EncodeBfloat4(double value, uint8_t* bytes);
bool EncodeBfloat8(double value, uint8_t* bytes);

}  // namespace kv::filesvc
