/*
 * Converts doubles to and from the 4- and 8-byte Microsoft forms. Encoding runs through Decompose,
 * which yields a sign, a biased exponent and a rounded integer significand; the encoders then drop
 * the leading 1 and store the lowest byte first. Decoding puts the leading 1 back and lets Compose
 * scale the integer.
 */
#include "filesvc/values/binary_float.h"

#include <cmath>
#include <cstring>

namespace kv::filesvc {

namespace {

constexpr int kExponentBias = 129;  // value = 1.m * 2^(exponent - 129)
constexpr int kMaxExponent = 255;

// Shifts `sig` right by `shift` bits, rounding to nearest, ties to even.
uint64_t RoundShift(uint64_t sig, int shift) {
  // Encoding a BFLOAT8 asks for a shift of 53 - 56 = -3, which widens the significand without
  // loss.
  if (shift <= 0) return sig << -shift;
  const uint64_t half = uint64_t{1} << (shift - 1);
  const uint64_t dropped = sig & ((uint64_t{1} << shift) - 1);
  sig >>= shift;
  // Shifting by 2, binary 1010 is a tie on an even 10 and stays 10, while 1110 is a tie on an odd
  // 11 and becomes 100.
  if (dropped > half || (dropped == half && (sig & 1))) ++sig;
  return sig;
}

// Decomposes a finite non-zero double into sign, biased MBF exponent and a
// significand of `bits` bits (leading 1 included), rounded. Returns false
// when the value is too large for the format; sets *zero when it is too small.
bool Decompose(double value, int bits, bool* negative, int* exponent,
               uint64_t* sig, bool* zero) {
  *zero = false;
  *negative = std::signbit(value);
  // Zero results return true without setting *exponent or *sig, so callers must look at *zero
  // first.
  if (value == 0.0) {
    *zero = true;
    return true;
  }
  if (!std::isfinite(value)) return false;
  int x = 0;
  const double f = std::frexp(std::fabs(value), &x);  // f in [0.5, 1)
  const uint64_t sig53 = static_cast<uint64_t>(std::ldexp(f, 53));
  uint64_t s = RoundShift(sig53, 53 - bits);
  // frexp's fraction starts at 0.5, not 1, hence the x - 1. For 10.0 it gives 0.625 and x = 4, so
  // e = 132 (0x84).
  int e = x - 1 + kExponentBias;
  if (s == (uint64_t{1} << bits)) {  // rounding carried into a new bit
    s >>= 1;
    ++e;
  }
  // Tested after the carry, which can lift an exponent of 255 to 256.
  if (e > kMaxExponent) return false;
  if (e < 1) {
    *zero = true;
    return true;
  }
  *exponent = e;
  *sig = s;
  return true;
}

double Compose(bool negative, int exponent, uint64_t sig, int bits) {
  // The significand is an integer with bits - 1 fraction bits, so they are taken off the exponent:
  // 1.0 as a BFLOAT4 is 2^23 * 2^(0 - 23).
  const double v = std::ldexp(static_cast<double>(sig), exponent - kExponentBias - (bits - 1));
  return negative ? -v : v;
}

}  // namespace

double DecodeBfloat4(const uint8_t* bytes) {
  const int exponent = bytes[3];
  if (exponent == 0) return 0.0;
  const bool negative = (bytes[2] & 0x80) != 0;
  const uint64_t mantissa = bytes[0] | (uint64_t{bytes[1]} << 8) |
                            (uint64_t{bytes[2] & 0x7Fu} << 16);
  return Compose(negative, exponent, mantissa | (uint64_t{1} << 23), 24);
}

double DecodeBfloat8(const uint8_t* bytes) {
  const int exponent = bytes[7];
  if (exponent == 0) return 0.0;
  const bool negative = (bytes[6] & 0x80) != 0;
  uint64_t mantissa = bytes[6] & 0x7Fu;
  for (int i = 5; i >= 0; --i) mantissa = (mantissa << 8) | bytes[i];
  // Dropping 3 of the 56 bits here makes the later conversion to double exact. All ones round up
  // to 2^53, which the next step halves while raising the exponent.
  uint64_t sig = RoundShift(mantissa | (uint64_t{1} << 55), 3);
  int e = exponent;
  if (sig == (uint64_t{1} << 53)) {
    sig >>= 1;
    ++e;
  }
  return Compose(negative, e, sig, 53);
}

bool EncodeBfloat4(double value, uint8_t* bytes) {
  bool negative = false, zero = false;
  int exponent = 0;
  uint64_t sig = 0;
  if (!Decompose(value, 24, &negative, &exponent, &sig, &zero)) return false;
  if (zero) {
    std::memset(bytes, 0, 4);
    return true;
  }
  const uint64_t mantissa = sig & ((uint64_t{1} << 23) - 1);
  bytes[0] = static_cast<uint8_t>(mantissa);
  bytes[1] = static_cast<uint8_t>(mantissa >> 8);
  bytes[2] = static_cast<uint8_t>(((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0));
  bytes[3] = static_cast<uint8_t>(exponent);
  return true;
}

bool EncodeBfloat8(double value, uint8_t* bytes) {
  bool negative = false, zero = false;
  int exponent = 0;
  uint64_t sig = 0;
  if (!Decompose(value, 56, &negative, &exponent, &sig, &zero)) return false;
  // Clearing every byte also drops the sign, so -0.0 is stored as plain zero.
  if (zero) {
    std::memset(bytes, 0, 8);
    return true;
  }
  const uint64_t mantissa = sig & ((uint64_t{1} << 55) - 1);
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  bytes[6] = static_cast<uint8_t>(((mantissa >> 48) & 0x7F) | (negative ? 0x80 : 0));
  bytes[7] = static_cast<uint8_t>(exponent);
  return true;
}

}  // namespace kv::filesvc
