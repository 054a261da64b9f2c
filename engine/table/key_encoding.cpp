// Key entries and component encodings; the rules and their reasons are in
// key_encoding.h.
#include "engine/table/key_encoding.h"

#include <algorithm>
#include <cstring>

#include "engine/store/record_catalogue.h"
#include "filesvc/values/data_types.h"

namespace kv::engine {

namespace {

using filesvc::DataType;

DataType TypeOf(const KeyComponentField& c) { return static_cast<DataType>(c.type); }

void Reverse(const uint8_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
}

void Invert(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

// The encoding before a descending component is inverted.
void EncodeAscending(const KeyComponentField& c, const uint8_t* field, uint8_t* out,
                     const filesvc::CollationTables& tables, bool nocase, bool oem) {
  const size_t n = c.size;
  if (n == 0) return;
  switch (TypeOf(c)) {
    case DataType::SHORT:
    case DataType::LONG:
      Reverse(field, out, n);
      out[0] ^= 0x80;
      return;
    case DataType::USHORT:
    case DataType::DATE:
    case DataType::TIME:
    case DataType::ULONG:
      Reverse(field, out, n);
      return;
    case DataType::SREAL:
    case DataType::REAL:
      Reverse(field, out, n);
      if (out[0] & 0x80) {
        Invert(out, n);
      } else {
        out[0] |= 0x80;
      }
      return;
    case DataType::DECIMAL: {
      std::memcpy(out, field, n);
      const bool negative = (out[0] >> 4) != 0;
      out[0] &= 0x0F;
      out[0] = static_cast<uint8_t>(out[0] - 0x80);
      if (negative) Invert(out, n);
      return;
    }
    case DataType::STRING:
    case DataType::GROUP:
      std::memcpy(out, field, n);
      filesvc::ToKeyForm(out, n, tables, nocase, oem);
      return;
    case DataType::CSTRING: {
      const void* zero = std::memchr(field, 0, n);
      const size_t text = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : n;
      std::memcpy(out, field, text);
      std::memset(out + text, 0, n - text);
      filesvc::ToKeyForm(out, n, tables, nocase, oem);
      return;
    }
    case DataType::PSTRING: {
      // A length byte beyond the field is cut to the field: the text never
      // reaches past the component.
      const size_t text = std::min<size_t>(field[0], n - 1);
      std::memcpy(out, field + 1, text);
      std::memset(out + text, 0, n - text);
      filesvc::ToKeyForm(out, n, tables, nocase, oem);
      return;
    }
    default:
      std::memcpy(out, field, n);
      return;
  }
}

}  // namespace

void EncodeComponent(const KeyComponentField& component, const uint8_t* record, uint8_t* out,
                     const filesvc::CollationTables& tables, bool nocase, bool oem) {
  EncodeAscending(component, record + component.offset, out, tables, nocase, oem);
  if (component.descending) Invert(out, component.size);
}

bool ComponentIsEmpty(const KeyComponentField& component, const uint8_t* record) {
  const uint8_t* field = record + component.offset;
  const size_t n = component.size;
  switch (TypeOf(component)) {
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

bool DecodeComponent(const KeyComponentField& component, const uint8_t* encoded, uint8_t* field) {
  const size_t n = component.size;
  std::vector<uint8_t> e(encoded, encoded + n);
  if (component.descending) Invert(e.data(), n);
  if (n == 0) return true;
  switch (TypeOf(component)) {
    case DataType::SHORT:
    case DataType::LONG:
      e[0] ^= 0x80;
      Reverse(e.data(), field, n);
      return true;
    case DataType::USHORT:
    case DataType::DATE:
    case DataType::TIME:
    case DataType::ULONG:
      Reverse(e.data(), field, n);
      return true;
    case DataType::SREAL:
    case DataType::REAL:
      if (e[0] & 0x80) {
        e[0] &= 0x7F;
      } else {
        Invert(e.data(), n);
      }
      Reverse(e.data(), field, n);
      return true;
    case DataType::DECIMAL: {
      // Every value leaves a first byte of 0x80 or more when positive and
      // below 0x80 when negative (its digit nibble is at most 0xF).
      const bool negative = e[0] < 0x80;
      if (negative) Invert(e.data(), n);
      e[0] = static_cast<uint8_t>(e[0] + 0x80);
      if (negative) e[0] |= 0xF0;
      std::memcpy(field, e.data(), n);
      return true;
    }
    case DataType::STRING:
    case DataType::GROUP:
    case DataType::CSTRING:
    case DataType::PSTRING:
      return false;
    default:
      std::memcpy(field, e.data(), n);
      return true;
  }
}

std::optional<KeyEncoder> KeyEncoder::Make(uint32_t table, uint8_t key_number, uint8_t attributes,
                                           std::vector<KeyComponentField> components,
                                           uint32_t record_length,
                                           const filesvc::CollationTables& tables, bool oem) {
  if (key_number >= kKeyNumberLimit) return std::nullopt;
  size_t width = 0;
  for (const KeyComponentField& c : components) {
    if (c.offset > record_length || c.size > record_length - c.offset) return std::nullopt;
    width += c.size;
    if (width > kMaxKeyComponentsWidth) return std::nullopt;
  }
  KeyEncoder encoder;
  encoder.table_ = table;
  encoder.key_number_ = key_number;
  encoder.attributes_ = attributes;
  encoder.components_ = std::move(components);
  encoder.record_length_ = record_length;
  encoder.width_ = width;
  encoder.tables_ = &tables;
  encoder.oem_ = oem;
  return encoder;
}

size_t KeyEncoder::entry_key_length() const {
  return kKeyEntryPrefixLength + width_ + (dup() ? kRecordNumberLength : 0);
}

size_t KeyEncoder::entry_length() const {
  return kKeyEntryPrefixLength + width_ + kRecordNumberLength;
}

bool KeyEncoder::OmitsRecord(std::span<const uint8_t> record) const {
  if (!opt() || record.size() < record_length_) return false;
  return std::all_of(components_.begin(), components_.end(), [&](const KeyComponentField& c) {
    return ComponentIsEmpty(c, record.data());
  });
}

bool KeyEncoder::EncodeComponents(std::span<const uint8_t> record, uint8_t* out) const {
  if (record.size() < record_length_) return false;
  for (const KeyComponentField& c : components_) {
    EncodeComponent(c, record.data(), out, *tables_, nocase(), oem_);
    out += c.size;
  }
  return true;
}

bool KeyEncoder::MakeEntry(std::span<const uint8_t> record, uint32_t record_number,
                           std::vector<uint8_t>* out) const {
  if (record.size() < record_length_) return false;
  out->resize(entry_length());
  uint8_t* p = out->data();
  const auto prefix = KeyEntryPrefix(table_, key_number_);
  std::memcpy(p, prefix.data(), prefix.size());
  if (!EncodeComponents(record, p + kKeyEntryPrefixLength)) return false;
  StoreBE32(p + kKeyEntryPrefixLength + width_, record_number);
  return true;
}

bool KeyEncoder::MakeEntryFromComponents(std::span<const uint8_t> components,
                                         uint32_t record_number,
                                         std::vector<uint8_t>* out) const {
  if (components.size() != width_) return false;
  out->resize(entry_length());
  uint8_t* p = out->data();
  const auto prefix = KeyEntryPrefix(table_, key_number_);
  std::memcpy(p, prefix.data(), prefix.size());
  if (width_ > 0) std::memcpy(p + kKeyEntryPrefixLength, components.data(), width_);
  StoreBE32(p + kKeyEntryPrefixLength + width_, record_number);
  return true;
}

std::span<const uint8_t> KeyEncoder::EntryComponents(std::span<const uint8_t> entry_key) const {
  const auto prefix = KeyEntryPrefix(table_, key_number_);
  if (entry_key.size() != entry_key_length() ||
      !std::equal(prefix.begin(), prefix.end(), entry_key.begin())) {
    return {};
  }
  return entry_key.subspan(kKeyEntryPrefixLength, width_);
}

}  // namespace kv::engine
