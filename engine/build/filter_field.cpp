/*
 * Turns a record layout into filter fields, finds them by name, sorts them into numbers, texts or
 * neither, and reads their values out of record bytes. FilterFieldsOf builds the list, Matches and
 * ClassOf serve while a filter is compiled, and ReadField runs for the field operands during
 * evaluation. ReadField checks nothing itself, so ClassOf must have accepted the field and the
 * record must hold its bytes.
 */
#include "engine/build/filter_field.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "filesvc/values/binary_float.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_decimal.h"

namespace kv::engine {

namespace {

using filesvc::DataType;

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Folds only a to z, so bytes outside ASCII must match exactly, whatever the locale.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The lowest byte comes first: 34 12 in hex gives 0x1234. size must not exceed 8, or the shift
// would pass the width of the value.
uint64_t ReadUnsigned(const uint8_t* bytes, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

int64_t ReadSigned(const uint8_t* bytes, size_t size) {
  uint64_t value = ReadUnsigned(bytes, size);
  uint64_t sign = uint64_t{1} << (8 * size - 1);
  // Flipping the sign bit and then subtracting it extends the sign: for two bytes 0xFFFE becomes
  // 0x7FFE, and taking away 0x8000 leaves -2. size must be 1 to 8.
  return static_cast<int64_t>((value ^ sign) - sign);
}

bool IsNumberType(DataType type) {
  switch (type) {
    case DataType::BYTE: case DataType::SHORT: case DataType::USHORT:
    case DataType::DATE: case DataType::TIME: case DataType::LONG:
    case DataType::ULONG: case DataType::SREAL: case DataType::REAL:
    case DataType::DECIMAL: case DataType::PDECIMAL: case DataType::BFLOAT4:
    case DataType::BFLOAT8:
      return true;
    default:
      return false;
  }
}

bool IsTextType(DataType type) {
  return type == DataType::STRING || type == DataType::CSTRING ||
         type == DataType::PSTRING || type == DataType::GROUP;
}

FilterValue ReadDecimal(const FilterField& field, std::span<const uint8_t> bytes) {
  auto form = field.type == filesvc::TypeNumber(DataType::DECIMAL)
                  ? filesvc::DecimalForm::kDecimal
                  : filesvc::DecimalForm::kPDecimal;
  // Without places an integer keeps every digit exact. When no int64 comes back, the value takes
  // the text path below and ends as a double or as invalid.
  if (field.places == 0) {
    if (std::optional<int64_t> v = filesvc::DecodeDecimal(form, bytes)) {
      return FilterValue::Integer(*v);
    }
  }
  // Through the text, so that the double is the one nearest the exact value.
  std::optional<std::string> text = filesvc::DecodeDecimalText(form, bytes, field.places);
  if (!text) return FilterValue::Invalid();
  double value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return FilterValue::Invalid();
  return FilterValue::Real(value);
}

FilterValue ReadFloat(DataType type, const uint8_t* bytes) {
  if (type == DataType::SREAL) {
    float f;
    // Copied with memcpy because a field may start at any offset, where a cast pointer could be
    // misaligned.
    std::memcpy(&f, bytes, sizeof f);
    return FilterValue::Real(f);
  }
  double d;
  std::memcpy(&d, bytes, sizeof d);
  return FilterValue::Real(d);
}

std::string_view ReadText(DataType type, const char* bytes, size_t size) {
  if (type == DataType::CSTRING) {
    const void* zero = std::memchr(bytes, 0, size);
    // A field without a zero byte is text through its whole size.
    return {bytes, zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size};
  }
  if (type == DataType::PSTRING) {
    // An empty field has no length byte to read, and size - 1 below would wrap around.
    if (size == 0) return {};
    size_t len = static_cast<uint8_t>(bytes[0]);
    // A length byte of 9 in a 5-byte field is cut to the 4 bytes that follow it.
    return {bytes + 1, len < size - 1 ? len : size - 1};
  }
  return {bytes, size};
}

}  // namespace

bool FilterField::Matches(std::string_view name) const {
  // The empty checks keep a missing label or external name from matching an empty name. Only the
  // stored names are trimmed, not the name asked for.
  return (!label.empty() && EqualNoCase(TrimTrailingBlanks(label), name)) ||
         (!external_name.empty() && EqualNoCase(TrimTrailingBlanks(external_name), name));
}

FieldClass ClassOf(const FilterField& field) {
  auto type = static_cast<DataType>(field.type);
  if (field.element_count != 1) return FieldClass::kNotComparable;
  uint32_t fixed = filesvc::FixedTypeSize(field.type);
  if (IsNumberType(type)) {
    bool decimal = filesvc::IsDecimalType(field.type);
    // ReadFloat copies its type's width whatever the field's size says, so other sizes are refused
    // here. Decimals have no fixed width and may take 1 to 16 bytes.
    bool size_ok = decimal ? field.size >= 1 && field.size <= 16 : field.size == fixed;
    return size_ok ? FieldClass::kNumber : FieldClass::kNotComparable;
  }
  return IsTextType(type) ? FieldClass::kText : FieldClass::kNotComparable;
}

FilterValue ReadField(const FilterField& field, std::span<const uint8_t> record) {
  // subspan does not check its bounds; FilterExpression::Accepts compares the record's length with
  // record_bytes_needed_ before coming here.
  std::span<const uint8_t> bytes = record.subspan(field.offset, field.size);
  auto type = static_cast<DataType>(field.type);
  switch (type) {
    case DataType::BYTE: case DataType::USHORT: case DataType::DATE:
    case DataType::TIME: case DataType::ULONG:
      return FilterValue::Integer(static_cast<int64_t>(ReadUnsigned(bytes.data(), bytes.size())));
    case DataType::SHORT: case DataType::LONG:
      return FilterValue::Integer(ReadSigned(bytes.data(), bytes.size()));
    case DataType::SREAL: case DataType::REAL:
      return ReadFloat(type, bytes.data());
    case DataType::BFLOAT4:
      return FilterValue::Real(filesvc::DecodeBfloat4(bytes.data()));
    case DataType::BFLOAT8:
      return FilterValue::Real(filesvc::DecodeBfloat8(bytes.data()));
    case DataType::DECIMAL: case DataType::PDECIMAL:
      return ReadDecimal(field, bytes);
    default:
      // Every type not listed above lands here, so one that ClassOf refuses would be taken for
      // plain text bytes.
      return FilterValue::Text(
          ReadText(type, reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
}

// A missing label or external name becomes an empty string, which Matches skips. The order must
// stay that of the layout, since the parser takes the first match.
std::vector<FilterField> FilterFieldsOf(const filesvc::RecordLayout& layout) {
  std::vector<FilterField> fields;
  fields.reserve(layout.fields.size());
  for (const filesvc::FieldEntry& entry : layout.fields) {
    FilterField field;
    field.label = entry.declared.label.value_or(std::string());
    field.external_name = entry.declared.external_name.value_or(std::string());
    field.type = entry.declared.type;
    field.offset = entry.offset;
    field.size = entry.size;
    field.places = entry.declared.places;
    field.element_count = entry.element_count;
    fields.push_back(std::move(field));
  }
  return fields;
}

}  // namespace kv::engine
