// PageImage encoding: the on-disk form of one page of the record tree.
//
// A page image is a 13-byte page header, the child page numbers of an index
// page, and the record area: the page's records in key order with their shared
// prefixes elided, run-length compressed when that makes the page smaller. The
// image is padded with 0xB0 to a whole number of 256-byte units. Encoding and
// decoding reuse the caller's buffers and never allocate per record.
// Byte layout: docs/velmarix-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kv::engine {

// The page header (little-endian), at the start of every image:
//
//   offset  width          field
//   0       uint32         homeOffset     the page's own file offset
//   4       uint16         storedLength   bytes that carry content
//   6       uint16         fullLength     header + child numbers + plain record area
//   8       uint16         sizeEstimate   low 16 bits of the page's estimate
//   10      uint16         recordCount
//   12      uint8          level          0 leaf, 1 and up index
//   13      rc x uint32    childPages     index pages only, in record order
inline constexpr size_t kPageHomeOffsetAt = 0;
inline constexpr size_t kPageStoredLengthAt = 4;
inline constexpr size_t kPageFullLengthAt = 6;
inline constexpr size_t kPageSizeEstimateAt = 8;
inline constexpr size_t kPageRecordCountAt = 10;
inline constexpr size_t kPageLevelAt = 12;
inline constexpr size_t kPageHeaderBytes = 13;
inline constexpr size_t kPageChildPagesAt = kPageHeaderBytes;

// The largest stored length (59 units of 256 bytes), and the byte that pads
// an image after its stored length.
inline constexpr size_t kMaxStoredLength = 0x3B00;
inline constexpr uint8_t kPageFillByte = 0xB0;

// One record as handed to or produced by the codec: `length` bytes at `data`,
// of which the first `key_length` are the key. `child` is the child page number
// (index pages only).
struct RecordView {
  const uint8_t* data = nullptr;
  uint16_t length = 0;
  uint16_t key_length = 0;
  uint32_t child = 0;
};

// Builds the image of one page into *out (resized to a multiple of 256 bytes).
// homeOffset is written as 0; the page store sets it before writing.
// Faults kFaultOverEstimate (records exceed the size estimate) and
// kFaultImageTooLarge (image too large).
void EncodePage(std::span<const RecordView> records, uint8_t level,
                uint32_t size_estimate, std::vector<uint8_t>* out);

// The same image, built in *work (working space that only grows, reused by
// the next call, so that encoding page after page clears no memory) and
// copied into *out, which is given exactly the image's length when it has
// less room. *out is left as it was when the encoding faults.
void EncodePage(std::span<const RecordView> records, uint8_t level, uint32_t size_estimate,
                std::vector<uint8_t>* work, std::vector<uint8_t>* out);

// The decoded content of a page. `records` point into `bytes`, one after
// another in key order (moving the vector keeps them valid; copying does
// not). `bytes` may be longer than the records need. `bytes` and `scratch`
// (the expanded record area of a compressed page) are working space, reused
// by the next decode into the same object, so decoding page after page into
// one object allocates nothing once the buffers have grown.
struct DecodedPage {
  uint8_t level = 0;
  uint16_t size_estimate = 0;
  std::vector<uint8_t> bytes;
  std::vector<RecordView> records;
  std::vector<uint8_t> scratch;
};

// Decodes a page read with size class `size_class` (image_length bytes, at
// least size_class * 256). Faults kFaultWrongSizeClass, kFaultLiteralOverrun, kFaultRepeatOverrun and
// kFaultRecordsMismatch on malformed images.
void DecodePage(const uint8_t* image, size_t image_length, int size_class,
                DecodedPage* out);

// Image field accessors (little-endian), for the page store and the checker.
uint32_t ImageHomeOffset(const uint8_t* image);
void SetImageHomeOffset(uint8_t* image, uint32_t home_offset);
uint16_t ImageStoredLength(const uint8_t* image);

// Size class of an image: ceil(storedLength / 256).
int ImageSizeClass(const uint8_t* image);

}  // namespace kv::engine
