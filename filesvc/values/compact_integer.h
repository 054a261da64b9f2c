// Compact integers: the variable-length signed numbers of a record descriptor.
//
// The first byte holds the sign in bit 7 (1 = negative), the number of further
// bytes (0 to 3) in bits 6 and 5, and the most significant five bits of the
// magnitude in bits 4 to 0; the further bytes follow, most significant first.
// A magnitude therefore has at most 29 bits. 20 is the single byte 0x14, 1024
// is 0x24 0x00, 15000 is 0x40 0x3A 0x98 and -1 is 0x81.
//
// Reading never looks past the bytes it is given; writing always uses the
// shortest form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kv::filesvc {

// The largest magnitude a compact integer can hold (29 bits).
inline constexpr int32_t kCompactIntegerMax = 0x1FFFFFFF;

// A value read from a compact integer and the bytes its form took.
struct CompactInteger {
  int32_t value = 0;
  size_t size = 0;
};

// Reads the compact integer at the start of `bytes`. Fails (nullopt) when the
// form announces more further bytes than `bytes` holds.
std::optional<CompactInteger> ReadCompactInteger(std::span<const uint8_t> bytes);

// Bytes the shortest form of `value` takes (1 to 4), or 0 when the magnitude
// exceeds kCompactIntegerMax.
size_t CompactIntegerSize(int32_t value);

// Appends the shortest form of `value` to `out`. Returns false, appending
// nothing, when the magnitude exceeds kCompactIntegerMax.
bool AppendCompactInteger(int32_t value, std::vector<uint8_t>* out);

}  // namespace kv::filesvc
