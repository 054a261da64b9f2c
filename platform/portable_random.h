// PortableRandom: a pseudo-random sequence that is the same on every platform
// and standard library (splitmix64), for test data and crash schedules that
// must be reproducible from their seed. Not for anything that needs secrecy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv::platform {

class PortableRandom {
 public:
  explicit PortableRandom(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A number below n (n > 0).
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

}  // namespace kv::platform
