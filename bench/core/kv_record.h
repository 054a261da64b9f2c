// KvRecord: one key/value pair of the benchmark data set, as every store sees it.
//
// The key and the value lie next to each other in one buffer, so the engine
// receives the record bytes it stores (key first, then data) without a copy
// being made for it, and SQLite and LMDB receive the same bytes as two spans.
#pragma once

#include <cstdint>
#include <span>

namespace kv::bench {

struct KvRecord {
  const uint8_t* bytes = nullptr;
  uint16_t key_length = 0;
  uint16_t length = 0;  // key and value

  std::span<const uint8_t> all() const { return {bytes, length}; }
  std::span<const uint8_t> key() const { return {bytes, key_length}; }
  std::span<const uint8_t> value() const {
    return {bytes + key_length, static_cast<size_t>(length - key_length)};
  }
};

}  // namespace kv::bench
