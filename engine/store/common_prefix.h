// CommonPrefix: how many leading bytes two byte strings share, up to a limit.
//
// Compared eight bytes at a time: the first differing byte of a word is
// found from the lowest (in memory order) set bit of the difference.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kv::engine {

// The length of the longest common prefix of a[0, limit) and b[0, limit).
inline size_t CommonPrefix(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        return n + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
      } else {
        return n + static_cast<size_t>(std::countl_zero(x ^ y) / 8);
      }
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace kv::engine
