// PageCipher: the keyed transform of a password-protected file's blocks.
//
// A 64-byte key state is derived from the owner password; every outgoing buffer
// is transformed in 64-byte blocks (sixteen 32-bit words mixed with the key
// state) and every complete read is transformed back. The same password always
// gives the same transform; a different password does not read the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv::engine {

class PageCipher {
 public:
  explicit PageCipher(std::string_view password);
  // len is a multiple of 64. Encipher and Decipher are inverses.
  void Encipher(uint8_t* data, size_t len) const;
  void Decipher(uint8_t* data, size_t len) const;

 private:
  std::array<uint32_t, 16> key_{};
};

}  // namespace kv::engine
