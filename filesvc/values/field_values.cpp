/*
 * Fills record fields with the blank, lowest or highest value of their type. Control runs from the
 * entries of a layout down to single elements: ClearField and ClearRecord hand a range of entries
 * to a RecordClearer, which works out the bytes of an element and calls WriteClearValue, which
 * picks a writer by type. The writers see nothing but the element's span, so offsets, dimensions,
 * groups and overlaid fields are settled in the clearer. It relies on a group's members standing
 * directly after the group's own entry.
 */
#include "filesvc/values/field_values.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/packed_decimal.h"

namespace kv::filesvc {

namespace {

constexpr uint8_t kBlank = ' ';

// An element shorter than T is left as it was, and in a longer one the bytes after the first
// sizeof(T) keep their content. The bytes are reversed on a big-endian host, so the stored form
// does not depend on the machine.
template <typename T>
void WriteLittleEndian(T value, std::span<uint8_t> element) {
  if (element.size() < sizeof(T)) return;
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
  std::copy(bytes, bytes + sizeof(T), element.begin());
}

template <typename T>
void WriteRange(ClearValue value, std::span<uint8_t> element) {
  switch (value) {
    // lowest() rather than min(), because min() of float and double is the smallest positive
    // normal number, not the most negative one.
    case ClearValue::kLowest: WriteLittleEndian(std::numeric_limits<T>::lowest(), element); break;
    case ClearValue::kBlank: WriteLittleEndian(T{0}, element); break;
    case ClearValue::kHighest: WriteLittleEndian(std::numeric_limits<T>::max(), element); break;
  }
}

void Fill(std::span<uint8_t> element, uint8_t byte) {
  std::fill(element.begin(), element.end(), byte);
}

// All digits 9 in the given sign, or zero.
void WriteDecimalExtreme(DecimalForm form, ClearValue value, std::span<uint8_t> element) {
  if (element.empty()) return;
  if (value == ClearValue::kBlank) {
    EncodeDecimal(form, 0, element);
    return;
  }
  const bool negative = value == ClearValue::kLowest;
  // Every nibble becomes 9 first, then the byte holding the sign is replaced: three bytes give F9
  // 99 99 or 09 99 99 for DECIMAL and 99 99 9D or 99 99 9F for PDECIMAL.
  Fill(element, 0x99);
  if (form == DecimalForm::kDecimal) {
    element[0] = negative ? 0xF9 : 0x09;
  } else {
    element.back() = negative ? 0x9D : 0x9F;
  }
}

// BFLOAT: the largest magnitude is every mantissa bit and the exponent set.
void WriteBfloatExtreme(ClearValue value, std::span<uint8_t> element, size_t size) {
  if (element.size() < size) return;
  if (value == ClearValue::kBlank) {
    Fill(element.first(size), 0);
    return;
  }
  Fill(element.first(size), 0xFF);
  // The sign is the top bit of the next to last byte, so four bytes become FF FF 7F FF.
  if (value == ClearValue::kHighest) element[size - 2] = 0x7F;  // sign bit clear
}

void WriteText(uint8_t type, ClearValue value, std::span<uint8_t> element) {
  if (element.empty()) return;
  const auto t = static_cast<DataType>(type);
  switch (value) {
    case ClearValue::kLowest:
      Fill(element, 0);
      return;
    case ClearValue::kBlank:
      Fill(element, t == DataType::STRING ? kBlank : 0);
      return;
    case ClearValue::kHighest:
      Fill(element, 0xFF);
      if (t == DataType::CSTRING) element.back() = 0;
      if (t == DataType::PSTRING) {
        // The first byte is the length: 3 for an element of four bytes, and 255 for one of 300,
        // where the bytes past that length are still filled with 0xFF.
        element[0] = static_cast<uint8_t>(std::min<size_t>(element.size() - 1, 0xFF));
      }
      return;
  }
}

}  // namespace

ClearValue ClearValueFor(int32_t how) {
  if (how > 0) return ClearValue::kHighest;
  if (how < 0) return ClearValue::kLowest;
  return ClearValue::kBlank;
}

void WriteClearValue(uint8_t type, ClearValue value, std::span<uint8_t> element) {
  switch (static_cast<DataType>(type)) {
    case DataType::BYTE: WriteRange<uint8_t>(value, element); return;
    case DataType::SHORT: WriteRange<int16_t>(value, element); return;
    case DataType::USHORT: WriteRange<uint16_t>(value, element); return;
    case DataType::LONG: WriteRange<int32_t>(value, element); return;
    case DataType::ULONG: WriteRange<uint32_t>(value, element); return;
    case DataType::SREAL: WriteRange<float>(value, element); return;
    case DataType::REAL: WriteRange<double>(value, element); return;
    case DataType::DATE:
      WriteLittleEndian<uint32_t>(value == ClearValue::kHighest ? kHighestPackedDate : 0, element);
      return;
    case DataType::TIME:
      WriteLittleEndian<uint32_t>(value == ClearValue::kHighest ? kHighestPackedTime : 0, element);
      return;
    case DataType::DECIMAL: WriteDecimalExtreme(DecimalForm::kDecimal, value, element); return;
    case DataType::PDECIMAL: WriteDecimalExtreme(DecimalForm::kPDecimal, value, element); return;
    case DataType::BFLOAT4: WriteBfloatExtreme(value, element, 4); return;
    case DataType::BFLOAT8: WriteBfloatExtreme(value, element, 8); return;
    case DataType::STRING:
    case DataType::CSTRING:
    case DataType::PSTRING:
      WriteText(type, value, element);
      return;
    default:
      Fill(element, value == ClearValue::kHighest ? 0xFF : 0);
      return;
  }
}

namespace {

// Clears entries [first, end) of a layout, walking groups without recursion:
// a group's members are cleared for its first element, which is then copied
// over the group's other elements.
class RecordClearer {
 public:
  RecordClearer(const RecordLayout& layout, ClearValue value, std::span<uint8_t> record)
      : fields_(layout.fields), value_(value), record_(record) {}

  // A group is opened when its entry is met and closed at the first entry past its members. Open
  // groups nest with the innermost last, so an inner group has all its elements filled before the
  // outer one is copied.
  void Clear(size_t first, size_t end) {
    covered_ = 0;
    std::vector<size_t> open;  // indices of the groups being cleared
    for (size_t i = first; i < end; ++i) {
      while (!open.empty() && i >= GroupEnd(open.back())) Close(&open);
      const FieldEntry& f = fields_[i];
      if (!Fits(f)) {
        if (f.IsGroup()) i += f.declared.member_count;  // its members lie in it
        continue;
      }
      if (f.offset < covered_) {  // over an earlier field
        if (f.IsGroup()) i += f.declared.member_count;
        continue;
      }
      if (f.IsGroup()) {
        // covered_ stays put until Close, otherwise the members, which start inside the group,
        // would count as overlaid and be skipped.
        open.push_back(i);
        continue;
      }
      // A field of no bytes has nothing to clear, however many elements it
      // declares; otherwise the elements fit the record, so the loop is short.
      for (uint32_t e = 0; f.element_size > 0 && e < f.element_count; ++e) {
        WriteClearValue(f.declared.type, value_,
                        record_.subspan(f.offset + uint64_t{e} * f.element_size, f.element_size));
      }
      covered_ = std::max<uint64_t>(covered_, uint64_t{f.offset} + f.size);
    }
    while (!open.empty()) Close(&open);
  }

 private:
  size_t GroupEnd(size_t group) const { return group + 1 + fields_[group].declared.member_count; }

  // Summed in 64 bits so that a large offset and size cannot wrap round to a small sum and pass
  // the test.
  bool Fits(const FieldEntry& f) const { return uint64_t{f.offset} + f.size <= record_.size(); }

  void Close(std::vector<size_t>* open) {
    const FieldEntry& g = fields_[open->back()];
    open->pop_back();
    const auto element = record_.subspan(g.offset, g.element_size);
    for (uint32_t e = 1; g.element_size > 0 && e < g.element_count; ++e) {
      std::copy(element.begin(), element.end(),
                record_.begin() + g.offset + uint64_t{e} * g.element_size);
    }
    covered_ = std::max<uint64_t>(covered_, uint64_t{g.offset} + g.size);
  }

  const std::vector<FieldEntry>& fields_;
  ClearValue value_;
  std::span<uint8_t> record_;
  uint64_t covered_ = 0;
};

}  // namespace

void ClearField(const RecordLayout& layout, size_t index, ClearValue value,
                std::span<uint8_t> record) {
  if (index >= layout.fields.size()) return;
  const FieldEntry& f = layout.fields[index];
  const size_t end = f.IsGroup() ? index + 1 + f.declared.member_count : index + 1;
  // A new clearer starts with nothing covered, so a field declared over another is cleared when
  // named here, while ClearRecord skips it. The end is capped in case member_count runs past the
  // last entry.
  RecordClearer(layout, value, record).Clear(index, std::min(end, layout.fields.size()));
}

void ClearRecord(const RecordLayout& layout, ClearValue value, std::span<uint8_t> record) {
  RecordClearer(layout, value, record).Clear(0, layout.fields.size());
}

}  // namespace kv::filesvc
