// FileHeader: the 512 bytes at offset 0 of every Velmarix file.
//
// The header names the root page of the record tree, the size-class regions in
// which the pages lie, the pending area of an unfinished commit, the identifier
// counter and the change counter through which other processes notice a commit.
// Layout (little-endian unless noted): see docs/velmarix-format.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv::engine {

inline constexpr size_t kHeaderBytes = 512;
inline constexpr size_t kPageUnit = 256;          // page sizes are multiples of this
inline constexpr int kSizeClasses = 59;           // size class c = page size / 256, 1..59
inline constexpr size_t kMaxPageBytes = 15104;    // 59 * 256
inline constexpr uint8_t kSignature[4] = {'v', 'E', 'l', 'M'};

struct FileHeader {
  uint32_t ownOffset = 0;
  uint16_t headerSize = 512;
  uint32_t pendingStart = 0;
  uint32_t pendingEnd = 0;
  std::array<uint8_t, 4> signature{};
  std::array<uint8_t, 4> lastId{};  // big-endian counter, copied into keys as is
  uint32_t changeCount = 0;
  uint32_t rootPage = 0;
  std::array<uint32_t, 60> regionStart{};
  std::array<uint32_t, 60> regionEnd{};
};

// The header of a new (zero-length) file: all zeros but headerSize and signature.
FileHeader NewFileHeader();

void EncodeHeader(const FileHeader& header, uint8_t out[kHeaderBytes]);

// Decodes 512 bytes. Returns false when the signature is not "vElM".
bool DecodeHeader(const uint8_t in[kHeaderBytes], FileHeader* header);

// Decodes the first 512 of `length` bytes as read from offset 0. Returns false
// when fewer than 512 bytes are given or the signature is not "vElM": such a
// file is not a Velmarix file.
bool DecodeHeader(const uint8_t* in, size_t length, FileHeader* header);

// File offset of page number n: n * 256 + 512.
inline uint64_t PageOffset(uint32_t page) { return uint64_t{page} * kPageUnit + kHeaderBytes; }

// End of data: regionEnd[c] * 256 + 512 for the highest non-empty region c, else 512.
uint64_t EndOfData(const FileHeader& header);

}  // namespace kv::engine
