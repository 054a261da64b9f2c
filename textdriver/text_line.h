// TextLine: the bytes that one record becomes in a text file.
//
// A record is written as one line: its bytes (with CLIP up to its last
// non-blank character, else all of them), converted to the OEM character set
// for a file with the OEM attribute, then the end-of-record bytes. The record
// buffer itself is never changed; conversion works on the copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kv::textdriver {

struct LineFormat {
  bool clip = true;
  bool oem = false;
  std::string endOfRecord = "\r\n";
};

// The line for `record`.
std::string FormatLine(std::span<const uint8_t> record, const LineFormat& format);

}  // namespace kv::textdriver
