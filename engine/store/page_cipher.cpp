// PageCipher.
//
// Key state: 64 bytes. Every position i of max(64, password length) takes the
// password byte i (cyclically), combines it with i, and adds it into byte
// (i * 23 + 11) mod 64 of the state; 23 is odd, so the first 64 positions
// reach every byte once. The state, read as sixteen little-endian words, is
// then mixed twice so that every password byte affects every key word.
//
// Block transform: a 64-byte block is sixteen little-endian words. Each of
// kRounds rounds adds to every word in turn (0 to 15) a function of the word
// before it, as already changed in this round (word 15 for word 0), and of the
// key, so a change anywhere reaches the whole block within two rounds. A step
// changes one word from another only, so running the steps backwards with
// subtraction restores the block. The transform does not
// depend on the block's file offset: a block copied from the pending area to
// its home offset stays readable.
#include "engine/store/page_cipher.h"

#include "engine/store/byte_order.h"

namespace kv::engine {

namespace {

constexpr size_t kBlockBytes = 64;
constexpr int kWords = 16;
constexpr int kRounds = 6;
constexpr unsigned kRotations[8] = {5, 11, 17, 23, 3, 13, 19, 29};

uint32_t RotateLeft(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

// Mixes the sixteen key words so that each depends on all the others.
void MixKey(std::array<uint32_t, 16>& k) {
  for (int i = 0; i < kWords; ++i) {
    const uint32_t before = k[(i + kWords - 1) % kWords];
    k[i] = RotateLeft(k[i] + before * 0x9E3779B1u + 0x7F4A7C15u, kRotations[i % 8]) ^ before;
  }
}

// The amount added to word j in round r, from the word before it.
uint32_t StepTerm(const std::array<uint32_t, 16>& key, uint32_t before, int r, int j) {
  const uint32_t t = before ^ key[(j + r) % kWords];
  return RotateLeft(t, kRotations[(j + r) % 8]) + key[(j * 5 + r * 3 + 1) % kWords] +
         static_cast<uint32_t>(r * kWords + j) * 0x85EBCA6Bu;
}

}  // namespace

PageCipher::PageCipher(std::string_view password) {
  uint8_t state[kBlockBytes] = {};
  const size_t positions = password.size() > kBlockBytes ? password.size() : kBlockBytes;
  for (size_t i = 0; i < positions; ++i) {
    const uint8_t b = password.empty() ? 0 : static_cast<uint8_t>(password[i % password.size()]);
    const uint8_t combined = static_cast<uint8_t>((b ^ (i * 0x9D)) + (i >> 6) + 0x5B);
    state[(i * 23 + 11) % kBlockBytes] += combined;
  }
  for (int w = 0; w < kWords; ++w) key_[w] = LoadLE32(state + 4 * w);
  MixKey(key_);
  MixKey(key_);
}

void PageCipher::Encipher(uint8_t* data, size_t len) const {
  for (size_t off = 0; off + kBlockBytes <= len; off += kBlockBytes) {
    uint8_t* block = data + off;
    uint32_t w[kWords];
    for (int j = 0; j < kWords; ++j) w[j] = LoadLE32(block + 4 * j) ^ key_[j];
    for (int r = 0; r < kRounds; ++r) {
      for (int j = 0; j < kWords; ++j) w[j] += StepTerm(key_, w[(j + kWords - 1) % kWords], r, j);
    }
    for (int j = 0; j < kWords; ++j) StoreLE32(block + 4 * j, w[j]);
  }
}

void PageCipher::Decipher(uint8_t* data, size_t len) const {
  for (size_t off = 0; off + kBlockBytes <= len; off += kBlockBytes) {
    uint8_t* block = data + off;
    uint32_t w[kWords];
    for (int j = 0; j < kWords; ++j) w[j] = LoadLE32(block + 4 * j);
    for (int r = kRounds - 1; r >= 0; --r) {
      for (int j = kWords - 1; j >= 0; --j) w[j] -= StepTerm(key_, w[(j + kWords - 1) % kWords], r, j);
    }
    for (int j = 0; j < kWords; ++j) StoreLE32(block + 4 * j, w[j] ^ key_[j]);
  }
}

}  // namespace kv::engine
