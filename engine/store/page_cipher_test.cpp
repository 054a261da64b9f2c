/*
 * Checks the cipher through its public calls alone: the round trip, dependence on the password,
 * independence of blocks and the spread of a change. Inputs are fixed or come from a seeded
 * generator, so a failure repeats exactly. Results are compared with each other and not with
 * stored bytes, so a changed transform that keeps these properties still passes.
 */
#include "engine/store/page_cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kv::engine {
namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Takes data by value, so the caller's plain bytes stay as they were for comparison.
std::vector<uint8_t> Enciphered(const std::string& password, std::vector<uint8_t> data) {
  PageCipher(password).Encipher(data.data(), data.size());
  return data;
}

TEST(PageCipherTest, DecipherUndoesEncipher) {
  for (const std::string& password :
       std::vector<std::string>{"a", "secret", std::string(200, 'x') + "tail"}) {
    const PageCipher cipher(password);
    // Whole blocks only: 1, 8 and 236 of them.
    for (size_t len : {64u, 512u, 15104u}) {
      const std::vector<uint8_t> plain = RandomBytes(len, static_cast<uint32_t>(len));
      std::vector<uint8_t> data = plain;
      cipher.Encipher(data.data(), data.size());
      // Without this, a cipher that changed nothing would pass the round trip.
      EXPECT_NE(data, plain);
      cipher.Decipher(data.data(), data.size());
      EXPECT_EQ(data, plain) << password << " " << len;
    }
  }
}

TEST(PageCipherTest, SamePasswordSameTransformOtherPasswordOther) {
  const std::vector<uint8_t> plain(256, 0);
  EXPECT_EQ(Enciphered("owner", plain), Enciphered("owner", plain));
  const std::vector<uint8_t> reference = Enciphered("owner", plain);
  // Every byte of the password counts, wherever it stands, and case counts.
  const std::string long_password(100, 'p');
  for (const std::string other : {"Owner", "owner ", "owne", "ownes", "x"}) {
    EXPECT_NE(Enciphered(other, plain), reference) << other;
  }
  std::string changed = long_password;
  // Index 90 is past the 64 state bytes: it adds into byte 33, (90 * 23 + 11) mod 64, which index
  // 26 has already reached.
  changed[90] = 'q';
  EXPECT_NE(Enciphered(changed, plain), Enciphered(long_password, plain));
  // A wrong password does not read the content back.
  std::vector<uint8_t> data = reference;
  PageCipher("Owner").Decipher(data.data(), data.size());
  EXPECT_NE(data, plain);
}

TEST(PageCipherTest, BlocksAreIndependentOfEachOtherAndOfPosition) {
  // A block enciphers the same wherever it stands, so a page copied from the
  // pending area to its home offset stays readable; a change stays in its block.
  std::vector<uint8_t> plain = RandomBytes(192, 7);
  const std::vector<uint8_t> base = Enciphered("pw", plain);
  // Byte 74 lies in the second block, bytes 64 to 127, so the first and third must match.
  plain[64 + 10] ^= 1;
  const std::vector<uint8_t> changed = Enciphered("pw", plain);
  EXPECT_TRUE(std::equal(base.begin(), base.begin() + 64, changed.begin()));
  EXPECT_TRUE(std::equal(base.begin() + 128, base.end(), changed.begin() + 128));
  EXPECT_FALSE(std::equal(base.begin() + 64, base.begin() + 128, changed.begin() + 64));
  const std::vector<uint8_t> one(plain.begin() + 64, plain.begin() + 128);
  EXPECT_TRUE(std::equal(changed.begin() + 64, changed.begin() + 128,
                         Enciphered("pw", one).begin()));
}

TEST(PageCipherTest, OneChangedBitChangesMuchOfItsBlock) {
  std::vector<uint8_t> plain(64, 0);
  const std::vector<uint8_t> a = Enciphered("pw", plain);
  // Byte 63 belongs to word 15, which feeds word 0 in the first round, so the change starts round
  // the block at once.
  plain[63] = 1;
  const std::vector<uint8_t> b = Enciphered("pw", plain);
  int differing = 0;
  for (size_t i = 0; i < 64; ++i) differing += a[i] != b[i];
  EXPECT_GT(differing, 32);
}

}  // namespace
}  // namespace kv::engine
