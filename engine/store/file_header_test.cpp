/*
 * Pins the byte layout of the encoded header, its round trip through the decoder, the refusal of
 * short or foreign input, and the end-of-data calculation. The codec tests share one header whose
 * fields hold recognisable values, and encode it into a 512-byte buffer before inspecting or
 * decoding it. The end-of-data cases build their regions from a parameter table instead and never
 * go through bytes.
 */
#include "engine/store/file_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kv::engine {
namespace {

// Assembles the value independently of the codec's own load helpers, so a byte-order mistake there
// cannot cancel itself out here. Each byte is widened to unsigned before the shift, because a top
// byte of 0x80 or more would not fit a signed int once shifted by 24.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Gives the offsets, counters and regions different values, with different bytes inside the 32-bit
// ones, so that swapped fields or reversed bytes show up. Region entry 0 stays zero because size
// classes start at 1.
FileHeader DistinctHeader() {
  FileHeader h = NewFileHeader();
  h.pendingStart = 0x01020304;
  h.pendingEnd = 0x05060708;
  h.lastId = {0x00, 0x00, 0x01, 0x2D};
  h.changeCount = 0x0A0B0C0D;
  h.rootPage = 0x11121314;
  for (uint32_t c = 1; c < 60; ++c) {
    h.regionStart[c] = 1000 + c;
    h.regionEnd[c] = 2000 + c;
  }
  return h;
}

TEST(FileHeaderTest, FieldsLieAtTheirOffsets) {
  uint8_t bytes[kHeaderBytes];
  // The filler makes bytes the encoder fails to write visible: the reserved pair at 18 and 19 must
  // come out as zero, not 0xEE.
  std::memset(bytes, 0xEE, sizeof bytes);
  EncodeHeader(DistinctHeader(), bytes);
  EXPECT_EQ(Le32(bytes + 0), 0u);
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 512);
  EXPECT_EQ(Le32(bytes + 6), 0x01020304u);
  EXPECT_EQ(Le32(bytes + 10), 0x05060708u);
  EXPECT_EQ(std::memcmp(bytes + 14, "vElM", 4), 0);
  EXPECT_EQ(bytes[18], 0);
  EXPECT_EQ(bytes[19], 0);
  // lastId is kept in its raw, big-endian byte order.
  EXPECT_EQ(std::vector<uint8_t>(bytes + 20, bytes + 24), (std::vector<uint8_t>{0, 0, 1, 0x2D}));
  EXPECT_EQ(Le32(bytes + 24), 0x0A0B0C0Du);
  EXPECT_EQ(Le32(bytes + 28), 0x11121314u);
  EXPECT_EQ(Le32(bytes + 32), 0u);          // regionStart[0]
  // Class 59 is the last start entry: 32 + 236 = 268, directly before the end table at 272, and
  // its value is 1000 + 59.
  EXPECT_EQ(Le32(bytes + 32 + 4 * 59), 1059u);
  EXPECT_EQ(Le32(bytes + 272), 0u);         // regionEnd[0]
  EXPECT_EQ(Le32(bytes + 272 + 4 * 1), 2001u);
  // The last end entry fills bytes 508 to 511, so this also shows that the table ends exactly with
  // the header.
  EXPECT_EQ(Le32(bytes + 508), 2059u);
}

TEST(FileHeaderTest, RoundTrips) {
  const FileHeader h = DistinctHeader();
  uint8_t bytes[kHeaderBytes];
  EncodeHeader(h, bytes);
  FileHeader back;
  ASSERT_TRUE(DecodeHeader(bytes, &back));
  EXPECT_EQ(back.ownOffset, h.ownOffset);
  EXPECT_EQ(back.headerSize, h.headerSize);
  EXPECT_EQ(back.pendingStart, h.pendingStart);
  EXPECT_EQ(back.pendingEnd, h.pendingEnd);
  EXPECT_EQ(back.signature, h.signature);
  EXPECT_EQ(back.lastId, h.lastId);
  EXPECT_EQ(back.changeCount, h.changeCount);
  EXPECT_EQ(back.rootPage, h.rootPage);
  EXPECT_EQ(back.regionStart, h.regionStart);
  EXPECT_EQ(back.regionEnd, h.regionEnd);
}

TEST(FileHeaderTest, NewFileHeaderIsZeroButSizeAndSignature) {
  uint8_t bytes[kHeaderBytes];
  EncodeHeader(NewFileHeader(), bytes);
  for (size_t i = 0; i < kHeaderBytes; ++i) {
    // The header size 512 is 0x0200, stored low byte first: byte 4 is zero like the rest and byte
    // 5 holds the 2.
    if (i == 5) {
      EXPECT_EQ(bytes[i], 0x02);
    } else if (i >= 14 && i < 18) {
      EXPECT_EQ(bytes[i], "vElM"[i - 14]);
    } else {
      EXPECT_EQ(bytes[i], 0) << "offset " << i;
    }
  }
}

TEST(FileHeaderTest, ShortOrForeignHeadersAreRefused) {
  uint8_t good[kHeaderBytes];
  EncodeHeader(DistinctHeader(), good);
  FileHeader h;
  EXPECT_TRUE(DecodeHeader(good, sizeof good, &h));
  EXPECT_FALSE(DecodeHeader(good, 100, &h));
  EXPECT_FALSE(DecodeHeader(good, 511, &h));
  // The null check comes before the signature comparison, so a full length given with no buffer is
  // refused without a read.
  EXPECT_FALSE(DecodeHeader(nullptr, 512, &h));
  for (size_t i = 14; i < 18; ++i) {
    uint8_t bad[kHeaderBytes];
    std::memcpy(bad, good, sizeof bad);
    bad[i] ^= 0x20;  // "VElM", "velM", ...: the signature is case-sensitive
    EXPECT_FALSE(DecodeHeader(bad, &h)) << "offset " << i;
    EXPECT_FALSE(DecodeHeader(bad, sizeof bad, &h)) << "offset " << i;
  }
}

// Classes a case does not list keep start and end at 0 and therefore count as empty.
struct EndCase {
  const char* name;
  std::vector<std::pair<int, std::pair<uint32_t, uint32_t>>> regions;  // c -> [start, end)
  uint64_t end;
};

class EndOfDataTest : public ::testing::TestWithParam<EndCase> {};

// Expected ends are page number times 256 plus the 512 header bytes. With region 5 covering pages
// 20 to 30 the result is 512 + 7680 = 8192, whatever gap lies below it.
TEST_P(EndOfDataTest, IsTheEndOfTheHighestNonEmptyRegion) {
  FileHeader h = NewFileHeader();
  for (const auto& [c, range] : GetParam().regions) {
    h.regionStart[c] = range.first;
    h.regionEnd[c] = range.second;
  }
  EXPECT_EQ(EndOfData(h), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndOfDataTest,
    ::testing::Values(
        EndCase{"AllEmpty", {}, 512},
        EndCase{"OneLeafOfFourUnits", {{4, {0, 4}}}, 512 + 4 * 256},
        // Empty regions above the last page sit at its end and do not count.
        EndCase{"EmptyRegionsAbove", {{1, {0, 3}}, {2, {3, 7}}, {3, {7, 10}}, {4, {10, 10}},
                                      {59, {10, 10}}}, 512 + 10 * 256},
        EndCase{"GapBelowLastRegion", {{1, {0, 2}}, {5, {20, 30}}}, 512 + 30 * 256},
        EndCase{"OnlyTheLargestClass", {{59, {0, 59}}}, 512 + 59 * 256}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kv::engine
