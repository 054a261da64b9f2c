/*
 * Turns a record's key fields into the byte string its key column stores, and converts such
 * strings to and from bytea hex text. ComponentSize gives both the buffer's width and each step
 * through it, so KeyFormWidth and KeyForm must go on sharing it or the encoding would overrun the
 * buffer. Nothing is kept between calls.
 */
#include "pgdriver/key_form.h"

#include <algorithm>

#include "filesvc/environment/key_component_form.h"

namespace kv::pgdriver {

namespace {

// A field with more than one element counts with a single element's size, not the whole array's.
size_t ComponentSize(const filesvc::DriverFieldEntry& f) {
  return f.elementCount <= 1 ? f.size : f.elementSize;
}

bool ComponentIsEmpty(const filesvc::DriverFieldEntry& f, const uint8_t* field) {
  return filesvc::KeyComponentIsEmpty(f.type, ComponentSize(f), field);
}

}  // namespace

size_t KeyFormWidth(const filesvc::DriverKeyEntry& key) {
  size_t width = 0;
  for (const filesvc::DriverKeyComponent& c : key.components) width += ComponentSize(*c.field);
  return width;
}

std::optional<std::string> KeyForm(const filesvc::DriverKeyEntry& key, const uint8_t* record,
                                   const filesvc::CollationTables& tables, bool oem,
                                   bool always) {
  // One component that is not empty keeps the record in the key.
  if (!always && (key.attributes & filesvc::kDriverKeyOpt) != 0 &&
      std::all_of(key.components.begin(), key.components.end(),
                  [&](const filesvc::DriverKeyComponent& c) {
                    return ComponentIsEmpty(*c.field, record + c.field->offset);
                  })) {
    return std::nullopt;
  }
  const bool nocase = (key.attributes & filesvc::kDriverKeyNocase) != 0;
  std::string form(KeyFormWidth(key), '\0');
  auto* out = reinterpret_cast<uint8_t*>(form.data());
  for (const filesvc::DriverKeyComponent& c : key.components) {
    const size_t n = ComponentSize(*c.field);
    filesvc::EncodeKeyComponent(c.field->type, n, record + c.field->offset, out, tables, nocase,
                                oem, c.descending);
    out += n;
  }
  return form;
}

std::string ByteaText(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\\x";
  out.reserve(2 + bytes.size() * 2);
  for (const char c : bytes) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed and index
    // outside kHex.
    const auto u = static_cast<unsigned char>(c);
    out += kHex[u >> 4];
    out += kHex[u & 0xF];
  }
  return out;
}

std::string ByteaBytes(const std::string& text) {
  // The prefix is two characters long, so a valid text has even length.
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) return {};
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve((text.size() - 2) / 2);
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    // For example "4a" gives 4 << 4 | 10 = 74.
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace kv::pgdriver
