// Key entries and component encodings; the rules and their reasons are in
// key_encoding.h.
#include "engine/table/key_encoding.h"

#include <algorithm>
#include <cstring>

#include "engine/store/record_catalogue.h"
#include "filesvc/environment/key_component_form.h"
#include "filesvc/values/data_types.h"

namespace kv::engine {

namespace {

using filesvc::DataType;

DataType TypeOf(const KeyComponentField& c) { return static_cast<DataType>(c.type); }

// The ranges must not overlap: reversing 01 02 in place would give 02 02.
void Reverse(const uint8_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
}

void Invert(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

}  // namespace

void EncodeComponent(const KeyComponentField& component, const uint8_t* record, uint8_t* out,
                     const filesvc::CollationTables& tables, bool nocase, bool oem) {
  filesvc::EncodeKeyComponent(component.type, component.size, record + component.offset, out,
                              tables, nocase, oem, component.descending);
}

bool ComponentIsEmpty(const KeyComponentField& component, const uint8_t* record) {
  return filesvc::KeyComponentIsEmpty(component.type, component.size, record + component.offset);
}

// Undoes the encoding steps in reverse order on a copy, so the entry itself stays unchanged.
// Descending inversion was applied last and therefore comes off first, before any sign bit is
// looked at.
bool DecodeComponent(const KeyComponentField& component, const uint8_t* encoded, uint8_t* field) {
  const size_t n = component.size;
  std::vector<uint8_t> e(encoded, encoded + n);
  if (component.descending) Invert(e.data(), n);
  // Keeps e[0] below from reading an empty vector; a component of size 0 thus answers true
  // whatever its type.
  if (n == 0) return true;
  switch (TypeOf(component)) {
    case DataType::SHORT:
    case DataType::LONG:
      // A SHORT of -2 lies in the record as FE FF and in the entry as 7F FE; flipping the top bit
      // gives FF FE, and reversing restores FE FF.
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
      // A set top bit marks a positive value here, the opposite of the field's own sign bit. An
      // SREAL of -1.0 is encoded as 40 7F FF FF; inverting gives BF 80 00 00, sign bit included.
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
      // Adding 0x80 wraps within the byte and so undoes the subtraction. Negative F1 23 is encoded
      // as 7E DC: inverted it is 81 23, the addition gives 01 23, and the sign nibble makes it F1
      // 23 again.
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

// The bounds checked here are what the encoding methods rely on: they compare only the record's
// length with record_length_ before reading at each component's offset.
std::optional<KeyEncoder> KeyEncoder::Make(uint32_t table, uint8_t key_number, uint8_t attributes,
                                           std::vector<KeyComponentField> components,
                                           uint32_t record_length,
                                           const filesvc::CollationTables& tables, bool oem) {
  if (key_number >= kKeyNumberLimit) return std::nullopt;
  size_t width = 0;
  for (const KeyComponentField& c : components) {
    // Written as a subtraction because offset + size could wrap in 32 bits: offset 10 with size
    // 0xFFFFFFFF would add up to 9 and pass.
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

// The same for unique and DUP keys, as R is present in both and only counts as data or as key.
// With components of 2 bytes an entry has 11 bytes, of which the key is 7 or, for DUP, all 11.
size_t KeyEncoder::entry_length() const {
  return kKeyEntryPrefixLength + width_ + kRecordNumberLength;
}

bool KeyEncoder::OmitsRecord(std::span<const uint8_t> record) const {
  if (!opt() || record.size() < record_length_) return false;
  // With no components all_of is true, so an OPT key without any omits every record that is long
  // enough.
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
  // Tested before the resize, so a short record leaves *out as it was.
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
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (width_ > 0) std::memcpy(p + kKeyEntryPrefixLength, components.data(), width_);
  StoreBE32(p + kKeyEntryPrefixLength + width_, record_number);
  return true;
}

std::span<const uint8_t> KeyEncoder::EntryComponents(std::span<const uint8_t> entry_key) const {
  const auto prefix = KeyEntryPrefix(table_, key_number_);
  // The length is compared first, so the prefix comparison cannot run past a short key. For a
  // unique key the caller passes the key alone, without the R held as data. A key without
  // components also yields an empty span when it matches.
  if (entry_key.size() != entry_key_length() ||
      !std::equal(prefix.begin(), prefix.end(), entry_key.begin())) {
    return {};
  }
  return entry_key.subspan(kKeyEntryPrefixLength, width_);
}

}  // namespace kv::engine
