#include "pgdriver/key_form.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filesvc/values/data_types.h"

namespace kv::pgdriver {

namespace {

using filesvc::DataType;

void Reverse(const uint8_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
}

void Invert(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

size_t ComponentSize(const filesvc::DriverFieldEntry& f) {
  return f.elementCount <= 1 ? f.size : f.elementSize;
}

void EncodeAscending(const filesvc::DriverFieldEntry& f, const uint8_t* in, uint8_t* out,
                     const filesvc::CollationTables& tables, bool nocase, bool oem) {
  const size_t n = ComponentSize(f);
  if (n == 0) return;
  switch (static_cast<DataType>(f.type)) {
    case DataType::SHORT:
    case DataType::LONG:
      Reverse(in, out, n);
      out[0] ^= 0x80;
      return;
    case DataType::USHORT:
    case DataType::DATE:
    case DataType::TIME:
    case DataType::ULONG:
      Reverse(in, out, n);
      return;
    case DataType::SREAL:
    case DataType::REAL:
      Reverse(in, out, n);
      if (out[0] & 0x80) {
        Invert(out, n);
      } else {
        out[0] |= 0x80;
      }
      return;
    case DataType::DECIMAL: {
      std::memcpy(out, in, n);
      const bool negative = (out[0] & 0xF0) != 0;
      out[0] &= 0x0F;
      out[0] = static_cast<uint8_t>(out[0] - 0x80);
      if (negative) Invert(out, n);
      return;
    }
    case DataType::STRING:
    case DataType::GROUP:
      std::memcpy(out, in, n);
      filesvc::ToKeyForm(out, n, tables, nocase, oem);
      return;
    case DataType::CSTRING: {
      std::memset(out, 0, n);
      const uint8_t* end = static_cast<const uint8_t*>(std::memchr(in, 0, n));
      std::memcpy(out, in, end != nullptr ? static_cast<size_t>(end - in) : n);
      filesvc::ToKeyForm(out, n, tables, nocase, oem);
      return;
    }
    case DataType::PSTRING: {
      std::memset(out, 0, n);
      const size_t length = std::min<size_t>(in[0], n - 1);
      std::memcpy(out, in + 1, length);
      filesvc::ToKeyForm(out, n, tables, nocase, oem);
      return;
    }
    default:
      std::memcpy(out, in, n);
      return;
  }
}

bool ComponentIsEmpty(const filesvc::DriverFieldEntry& f, const uint8_t* field) {
  const size_t n = ComponentSize(f);
  switch (static_cast<DataType>(f.type)) {
    case DataType::STRING:
    case DataType::GROUP:
      return std::all_of(field, field + n, [](uint8_t b) { return b == ' '; });
    case DataType::CSTRING:
    case DataType::PSTRING:
      return n == 0 || field[0] == 0;
    default:
      return std::all_of(field, field + n, [](uint8_t b) { return b == 0; });
  }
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
    EncodeAscending(*c.field, record + c.field->offset, out, tables, nocase, oem);
    if (c.descending) Invert(out, n);
    out += n;
  }
  return form;
}

std::string ByteaText(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\\x";
  out.reserve(2 + bytes.size() * 2);
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += kHex[u >> 4];
    out += kHex[u & 0xF];
  }
  return out;
}

std::string ByteaBytes(const std::string& text) {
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
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace kv::pgdriver
