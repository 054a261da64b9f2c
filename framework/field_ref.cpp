/*
 * Reads and writes one record field in its storage form, turning the bytes into text or a double
 * and back according to the type byte. The two forms lean on each other: numbers other than
 * decimals reach text through Number, strings reach a number through Text, and SetText and
 * SetNumber are paired the same way. Assign and ValuesEqual sit on top of these and choose between
 * the numeric and the text route. A FieldValue keeps its own bytes and is used through the same
 * reference type, so a saved value and a record field are handled alike.
 */
#include "framework/field_ref.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "filesvc/values/field_bytes.h"
#include "filesvc/values/binary_float.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/packed_decimal.h"

namespace kv::framework {

namespace {

using filesvc::DataType;

DataType TypeOf(uint8_t type) { return static_cast<DataType>(type); }

using filesvc::LoadField;
using filesvc::StoreField;

// A double rounded and held inside the range of T.
template <typename T>
T Integral(double value) {
  // NaN would fail both range tests below and reach the cast, where the result is undefined.
  if (std::isnan(value)) return 0;
  // In the default rounding mode halves go to the even number, 2.5 to 2 and 3.5 to 4. For a
  // uint8_t the range tests then turn 300 into 255 and -1 into 0.
  const double r = std::nearbyint(value);
  if (r <= static_cast<double>(std::numeric_limits<T>::lowest())) {
    return std::numeric_limits<T>::lowest();
  }
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

filesvc::DecimalForm FormOf(uint8_t type) {
  return TypeOf(type) == DataType::PDECIMAL ? filesvc::DecimalForm::kPDecimal
                                            : filesvc::DecimalForm::kDecimal;
}

std::string NumberText(double value) {
  // Whole numbers below 1e15 are exact in a double and fit the cast, so they print as plain
  // digits. The rest use up to 15 significant digits: 0.1 gives 0.1, while 1e15 gives 1e+15.
  if (std::nearbyint(value) == value && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<int64_t>(value));
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string Upper(std::string text) {
  // toupper is undefined for a negative char, hence the cast through unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

FieldRef FieldRef::Of(const filesvc::RecordLayout& layout, uint32_t number, uint8_t* record) {
  if (number == 0 || number > layout.fields.size() || record == nullptr) return {};
  const filesvc::FieldEntry& f = layout.fields[number - 1];
  if (f.IsGroup() || f.size == 0) return {};
  // The sum is taken in 64 bits so that a large offset cannot wrap round and pass. This checks
  // against the layout only; the caller must make sure that the record buffer is at least
  // record_size long.
  if (static_cast<uint64_t>(f.offset) + f.element_size > layout.record_size) return {};
  FieldRef ref;
  ref.data = record + f.offset;
  ref.type = f.declared.type;
  ref.size = f.element_size;
  ref.places = f.declared.places;
  return ref;
}

bool FieldRef::IsString() const { return filesvc::IsStringType(type); }

bool FieldRef::IsNumeric() const {
  // Each type listed here needs its own case in Number and SetNumber. Without one, Number would
  // fall back to Text, which calls Number again without end.
  switch (TypeOf(type)) {
    case DataType::BYTE: case DataType::SHORT: case DataType::USHORT: case DataType::DATE:
    case DataType::TIME: case DataType::LONG: case DataType::ULONG: case DataType::SREAL:
    case DataType::REAL: case DataType::DECIMAL: case DataType::PDECIMAL:
    case DataType::BFLOAT4: case DataType::BFLOAT8:
      return true;
    default:
      return false;
  }
}

std::string FieldRef::Text() const {
  if (!valid()) return {};
  if (IsNumeric()) {
    if (filesvc::IsDecimalType(type)) {
      // Decimals go straight from digits to text, so no digits are lost in a double; bytes that do
      // not decode read as 0.
      return filesvc::DecodeDecimalText(FormOf(type), {data, size}, places).value_or("0");
    }
    return NumberText(Number());
  }
  std::string text;
  switch (TypeOf(type)) {
    case DataType::CSTRING:
      text.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
      break;
    case DataType::PSTRING:
      // The stored length is not relied on: in a 10-byte field a length byte of 200 still yields 9
      // characters.
      text.assign(reinterpret_cast<const char*>(data) + 1, std::min<uint32_t>(data[0], size - 1));
      break;
    default:
      text.assign(reinterpret_cast<const char*>(data), size);
      break;
  }
  // For an all-blank text the search returns npos, and npos + 1 is 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

double FieldRef::Number() const {
  if (!valid()) return 0;
  // A field too short for its type reads as 0 instead of reading past its end.
  switch (TypeOf(type)) {
    case DataType::BYTE: return data[0];
    case DataType::SHORT: return size >= 2 ? LoadField<int16_t>(data) : 0;
    case DataType::USHORT: return size >= 2 ? LoadField<uint16_t>(data) : 0;
    case DataType::DATE: case DataType::TIME:
      return size >= 4 ? filesvc::ReadPacked(data) : 0;
    case DataType::LONG: return size >= 4 ? LoadField<int32_t>(data) : 0;
    case DataType::ULONG: return size >= 4 ? LoadField<uint32_t>(data) : 0;
    case DataType::SREAL: return size >= 4 ? LoadField<float>(data) : 0;
    case DataType::REAL: return size >= 8 ? LoadField<double>(data) : 0;
    case DataType::BFLOAT4: return size >= 4 ? filesvc::DecodeBfloat4(data) : 0;
    case DataType::BFLOAT8: return size >= 8 ? filesvc::DecodeBfloat8(data) : 0;
    case DataType::DECIMAL: case DataType::PDECIMAL: {
      const auto unscaled = filesvc::DecodeDecimal(FormOf(type), {data, size});
      // An unscaled 12345 with 2 places becomes 123.45.
      return unscaled ? static_cast<double>(*unscaled) / std::pow(10.0, places) : 0;
    }
    default:
      return std::strtod(Text().c_str(), nullptr);
  }
}

void FieldRef::SetText(std::string_view text) const {
  if (!valid()) return;
  if (IsNumeric()) {
    if (filesvc::IsDecimalType(type)) {
      // Refused values leave the field as it was.
      filesvc::EncodeDecimalText(FormOf(type), text, places, {data, size});
      return;
    }
    // strtod needs a terminated string, which a view does not promise, hence the copy. Text that
    // does not start with a number stores 0.
    SetNumber(std::strtod(std::string(text).c_str(), nullptr));
    return;
  }
  // The field is filled before the copy, so the text must not be a view into this same field.
  switch (TypeOf(type)) {
    case DataType::CSTRING: {
      std::memset(data, 0, size);
      // Stopping at size - 1 leaves a terminating zero: ABCDE in a 4-byte field is stored as ABC.
      std::memcpy(data, text.data(), std::min<size_t>(text.size(), size - 1));
      break;
    }
    case DataType::PSTRING: {
      std::memset(data, 0, size);
      const size_t n = std::min<size_t>({text.size(), size - 1, 255});
      data[0] = static_cast<uint8_t>(n);
      std::memcpy(data + 1, text.data(), n);
      break;
    }
    default:
      std::memset(data, ' ', size);
      std::memcpy(data, text.data(), std::min<size_t>(text.size(), size));
      break;
  }
}

void FieldRef::SetNumber(double value) const {
  if (!valid()) return;
  switch (TypeOf(type)) {
    case DataType::BYTE: data[0] = Integral<uint8_t>(value); return;
    case DataType::SHORT: if (size >= 2) StoreField(data, Integral<int16_t>(value)); return;
    case DataType::USHORT: if (size >= 2) StoreField(data, Integral<uint16_t>(value)); return;
    case DataType::DATE: case DataType::TIME:
      if (size >= 4) filesvc::WritePacked(Integral<uint32_t>(value), data);
      return;
    case DataType::LONG: if (size >= 4) StoreField(data, Integral<int32_t>(value)); return;
    case DataType::ULONG: if (size >= 4) StoreField(data, Integral<uint32_t>(value)); return;
    case DataType::SREAL: if (size >= 4) StoreField(data, static_cast<float>(value)); return;
    case DataType::REAL: if (size >= 8) StoreField(data, value); return;
    case DataType::BFLOAT4: if (size >= 4) filesvc::EncodeBfloat4(value, data); return;
    case DataType::BFLOAT8: if (size >= 8) filesvc::EncodeBfloat8(value, data); return;
    case DataType::DECIMAL: case DataType::PDECIMAL: {
      const double scaled = std::nearbyint(value * std::pow(10.0, places));
      // The limit lies just under the int64_t maximum, which keeps the cast defined. NaN fails the
      // test as well, and the field keeps its value.
      if (std::fabs(scaled) < 9.2e18) {
        filesvc::EncodeDecimal(FormOf(type), static_cast<int64_t>(scaled), {data, size});
      }
      return;
    }
    default:
      SetText(NumberText(value));
      return;
  }
}

void FieldRef::Clear(filesvc::ClearValue value) const {
  if (!valid()) return;
  filesvc::WriteClearValue(type, value, std::span<uint8_t>(data, size));
}

void FieldRef::Assign(const FieldRef& from) const {
  if (!valid()) return;
  if (data == from.data) return;
  // Equal shapes copy raw bytes, so decimals do not pass through a double and lose digits.
  if (from.type == type && from.size == size && from.places == places && from.valid()) {
    std::memmove(data, from.data, size);
  } else if (IsNumeric() && from.IsNumeric()) {
    SetNumber(from.Number());
  } else {
    SetText(from.Text());
  }
}

bool ValuesEqual(const FieldRef& a, const FieldRef& b, bool exact) {
  if (exact) {
    if (a.IsNumeric() && b.IsNumeric()) return a.Number() == b.Number();
    return a.Text() == b.Text();
  }
  // Here even two numbers are compared by their text forms.
  return Upper(a.Text()) == Upper(b.Text());
}

FieldValue::FieldValue(const FieldRef& shape)
    : bytes_(shape.size, 0), type_(shape.type), places_(shape.places) {
  // Only the shape is taken over, not the field's current value. A shape of size 0 leaves no
  // bytes, and ref() is then a null reference.
  ref().Clear(filesvc::ClearValue::kBlank);
}

FieldValue::FieldValue(const FieldValue& other) = default;
FieldValue& FieldValue::operator=(const FieldValue& other) = default;

// The reference points into bytes_, so take a new one after this value is assigned to, and do not
// keep one beyond its lifetime.
FieldRef FieldValue::ref() const {
  FieldRef r;
  r.data = bytes_.empty() ? nullptr : bytes_.data();
  r.type = type_;
  r.size = static_cast<uint32_t>(bytes_.size());
  r.places = places_;
  return r;
}

}  // namespace kv::framework
