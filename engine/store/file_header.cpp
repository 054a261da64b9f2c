// FileHeader codec. The 512 bytes at offset 0 (little-endian unless noted):
//
//   offset  width       field
//   0       uint32      ownOffset     always 0: the header's home offset when it
//                                     travels through the pending area
//   4       uint16      headerSize    512
//   6       uint32      pendingStart  file offset of the pending area
//   10      uint32      pendingEnd    just after its last block (= pendingStart
//                                     when there is none)
//   14      4 bytes     signature     "vElM"
//   18      2 bytes     reserved      zero
//   20      4 bytes     lastId        big-endian identifier counter, kept raw
//   24      uint32      changeCount   advanced by every commit
//   28      uint32      rootPage      root page of the record tree
//   32      60 x uint32 regionStart   first page of each size class's region
//   272     60 x uint32 regionEnd     page just after each region
//
// Decoding accepts any bytes whose signature matches; whether the regions and
// the pending range make sense is for the page store and the checker to judge.
#include "engine/store/file_header.h"

#include <cstring>

#include "engine/store/byte_order.h"

namespace kv::engine {

namespace {

constexpr size_t kOwnOffsetAt = 0;
constexpr size_t kHeaderSizeAt = 4;
constexpr size_t kPendingStartAt = 6;
constexpr size_t kPendingEndAt = 10;
constexpr size_t kSignatureAt = 14;
constexpr size_t kReservedAt = 18;
constexpr size_t kLastIdAt = 20;
constexpr size_t kChangeCountAt = 24;
constexpr size_t kRootPageAt = 28;
constexpr size_t kRegionStartAt = 32;
constexpr size_t kRegionEndAt = 272;

static_assert(kReservedAt + 2 == kLastIdAt, "two reserved bytes follow the signature");
static_assert(kRegionEndAt + 60 * 4 == kHeaderBytes, "the header fills 512 bytes exactly");

}  // namespace

FileHeader NewFileHeader() {
  FileHeader header;
  header.headerSize = static_cast<uint16_t>(kHeaderBytes);
  std::memcpy(header.signature.data(), kSignature, sizeof kSignature);
  return header;
}

void EncodeHeader(const FileHeader& header, uint8_t out[kHeaderBytes]) {
  std::memset(out, 0, kHeaderBytes);
  StoreLE32(out + kOwnOffsetAt, header.ownOffset);
  StoreLE16(out + kHeaderSizeAt, header.headerSize);
  StoreLE32(out + kPendingStartAt, header.pendingStart);
  StoreLE32(out + kPendingEndAt, header.pendingEnd);
  std::memcpy(out + kSignatureAt, header.signature.data(), 4);
  // out[kReservedAt], out[kReservedAt + 1] stay zero.
  std::memcpy(out + kLastIdAt, header.lastId.data(), 4);
  StoreLE32(out + kChangeCountAt, header.changeCount);
  StoreLE32(out + kRootPageAt, header.rootPage);
  for (size_t c = 0; c < 60; ++c) {
    StoreLE32(out + kRegionStartAt + 4 * c, header.regionStart[c]);
    StoreLE32(out + kRegionEndAt + 4 * c, header.regionEnd[c]);
  }
}

bool DecodeHeader(const uint8_t in[kHeaderBytes], FileHeader* header) {
  if (std::memcmp(in + kSignatureAt, kSignature, sizeof kSignature) != 0) return false;
  FileHeader h;
  h.ownOffset = LoadLE32(in + kOwnOffsetAt);
  h.headerSize = LoadLE16(in + kHeaderSizeAt);
  h.pendingStart = LoadLE32(in + kPendingStartAt);
  h.pendingEnd = LoadLE32(in + kPendingEndAt);
  std::memcpy(h.signature.data(), in + kSignatureAt, 4);
  std::memcpy(h.lastId.data(), in + kLastIdAt, 4);
  h.changeCount = LoadLE32(in + kChangeCountAt);
  h.rootPage = LoadLE32(in + kRootPageAt);
  for (size_t c = 0; c < 60; ++c) {
    h.regionStart[c] = LoadLE32(in + kRegionStartAt + 4 * c);
    h.regionEnd[c] = LoadLE32(in + kRegionEndAt + 4 * c);
  }
  *header = h;
  return true;
}

bool DecodeHeader(const uint8_t* in, size_t length, FileHeader* header) {
  if (in == nullptr || length < kHeaderBytes) return false;
  return DecodeHeader(in, header);
}

uint64_t EndOfData(const FileHeader& header) {
  for (int c = kSizeClasses; c >= 1; --c) {
    if (header.regionEnd[c] > header.regionStart[c]) return PageOffset(header.regionEnd[c]);
  }
  return kHeaderBytes;
}

}  // namespace kv::engine
