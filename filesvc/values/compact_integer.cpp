/*
 * Reads and writes signed numbers in one to four bytes. CompactIntegerSize picks the shortest form
 * and AppendCompactInteger builds on its answer, while the reader trusts only the length in the
 * first byte. Sign and magnitude are handled separately.
 */
#include "filesvc/values/compact_integer.h"

namespace kv::filesvc {

namespace {

constexpr uint8_t kSignBit = 0x80;
constexpr int kCountShift = 5;
constexpr uint8_t kCountMask = 0x03;
constexpr uint8_t kHighBitsMask = 0x1F;

uint32_t Magnitude(int32_t value) {
  // Computed in 64 bits so that INT32_MIN has a magnitude too.
  int64_t v = value;
  return static_cast<uint32_t>(v < 0 ? -v : v);
}

}  // namespace

std::optional<CompactInteger> ReadCompactInteger(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  const uint8_t first = bytes[0];
  // The mask strips the sign, which the shift moves to bit 2: 0xA4 >> 5 is 5, and 5 & 3 gives 1
  // further byte.
  const size_t further = (first >> kCountShift) & kCountMask;
  if (bytes.size() < 1 + further) return std::nullopt;
  uint32_t magnitude = first & kHighBitsMask;
  for (size_t i = 1; i <= further; ++i) {
    // For 0x40 0x3A 0x98 the magnitude goes 0, 0x3A, 0x3A98 = 15000.
    magnitude = (magnitude << 8) | bytes[i];
  }
  // At most 29 bits, so the magnitude always fits a signed 32-bit value.
  const int32_t m = static_cast<int32_t>(magnitude);
  return CompactInteger{(first & kSignBit) ? -m : m, 1 + further};
}

size_t CompactIntegerSize(int32_t value) {
  const uint32_t m = Magnitude(value);
  if (m > static_cast<uint32_t>(kCompactIntegerMax)) return 0;
  // The first byte holds 5 bits and each further one adds 8, so the limits lie at 5, 13 and 21
  // bits.
  if (m <= 0x1F) return 1;
  if (m <= 0x1FFF) return 2;
  if (m <= 0x1FFFFF) return 3;
  return 4;
}

bool AppendCompactInteger(int32_t value, std::vector<uint8_t>* out) {
  const size_t size = CompactIntegerSize(value);
  if (size == 0) return false;
  const uint32_t m = Magnitude(value);
  const size_t further = size - 1;
  uint8_t first = static_cast<uint8_t>((m >> (8 * further)) & kHighBitsMask);
  first |= static_cast<uint8_t>(further << kCountShift);
  if (value < 0) first |= kSignBit;
  out->push_back(first);
  for (size_t i = further; i > 0; --i) {
    out->push_back(static_cast<uint8_t>(m >> (8 * (i - 1))));
  }
  return true;
}

}  // namespace kv::filesvc
