// Unaligned loads and stores of a numeric field's value in a record buffer.
//
// A record holds numbers in the storage form of their data type, which for
// BYTE to REAL is the host's own layout (little-endian on every platform this
// runs on) at any byte offset. These read and write through memcpy, so a
// field needs no alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace kv::filesvc {

template <typename T>
T LoadField(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void StoreField(uint8_t* bytes, T value) {
  std::memcpy(bytes, &value, sizeof value);
}

}  // namespace kv::filesvc
