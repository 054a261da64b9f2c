/*
 * Copies a record into a string and turns it into a line; the end bytes are added after the OEM
 * conversion, so they stay exactly as configured.
 */
#include "textdriver/text_line.h"

#include "platform/charset.h"

namespace kv::textdriver {

std::string FormatLine(std::span<const uint8_t> record, const LineFormat& format) {
  size_t length = record.size();
  if (format.clip) {
    while (length > 0 && record[length - 1] == ' ') --length;
  }
  std::string line;
  if (length > 0) line.assign(reinterpret_cast<const char*>(record.data()), length);
  if (format.oem) {
    platform::AnsiToOem(reinterpret_cast<uint8_t*>(line.data()), line.size());
  }
  line += format.endOfRecord;
  return line;
}

}  // namespace kv::textdriver
