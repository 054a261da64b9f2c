/*
 * Decodes a packed error table in one forward pass. Reader keeps the position, and the decoder
 * asks Fits before reading because the reads themselves check nothing. A block too short for the
 * entry count gives an empty list, and bytes after the last counted entry are ignored.
 */
#include "framework/packed_error_table.h"

#include <cstddef>
#include <string_view>

namespace kv::framework {

namespace {

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The position stays at or below the size as long as reads follow a successful Fits, so the
  // subtraction cannot wrap.
  bool Fits(size_t n) const { return n <= bytes_.size() - pos_; }
  uint8_t Byte() { return bytes_[pos_++]; }
  uint16_t Word() {
    const uint16_t low = bytes_[pos_];
    const uint16_t high = bytes_[pos_ + 1];
    pos_ += 2;
    return static_cast<uint16_t>(low | (high << 8));
  }
  std::string_view Text(size_t n) {
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return text;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<ErrorEntry> DecodePackedErrorTable(std::span<const uint8_t> table) {
  std::vector<ErrorEntry> entries;
  Reader in(table);
  if (!in.Fits(2)) return entries;
  const uint16_t count = in.Word();
  entries.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    if (!in.Fits(4)) break;
    ErrorEntry entry;
    entry.id = in.Word();
    entry.fatality = in.Byte();
    const uint8_t title_length = in.Byte();
    // The extra byte is the message length: a 5-byte title needs 6 bytes here.
    if (!in.Fits(size_t{title_length} + 1)) break;
    entry.title = in.Text(title_length);
    const uint8_t message_length = in.Byte();
    if (!in.Fits(message_length)) break;
    entry.message = in.Text(message_length);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace kv::framework
