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
// Faults 1659 (records exceed the size estimate) and 1678 (image too large).
void EncodePage(std::span<const RecordView> records, uint8_t level,
                uint32_t size_estimate, std::vector<uint8_t>* out);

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
// least size_class * 256). Faults 1477, 522, 530, 1602 on malformed images.
void DecodePage(const uint8_t* image, size_t image_length, int size_class,
                DecodedPage* out);

// The byte that pads an image after its stored length.
inline constexpr uint8_t kImageFill = 0xB0;

// Image field accessors (little-endian), for the page store and the checker.
uint32_t ImageHomeOffset(const uint8_t* image);
void SetImageHomeOffset(uint8_t* image, uint32_t home_offset);
uint16_t ImageStoredLength(const uint8_t* image);

// Size class of an image: ceil(storedLength / 256).
int ImageSizeClass(const uint8_t* image);

}  // namespace kv::engine
