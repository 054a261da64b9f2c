/*
 * Builds key bytes in two steps: EncodeAscending writes the ascending form for the data type, and
 * EncodeKeyComponent inverts it for a descending component. Source and output have the same size,
 * and the field itself is not changed. KeyComponentIsEmpty works separately on the raw field, not
 * on the encoded form.
 */
#include "filesvc/environment/key_component_form.h"

#include <algorithm>
#include <cstring>

#include "filesvc/values/data_types.h"

namespace kv::filesvc {

namespace {

void Reverse(const uint8_t* in, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
}

void Invert(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

// The form before a descending component is inverted.
void EncodeAscending(DataType type, size_t n, const uint8_t* field, uint8_t* out,
                     const CollationTables& tables, bool nocase, bool oem) {
  switch (type) {
    case DataType::SHORT:
    case DataType::LONG:
      Reverse(field, out, n);
      // Puts negatives below positives: for a SHORT, -1 becomes 7F FF, 0 becomes 80 00 and 1
      // becomes 80 01.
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
      // Inverting negatives reverses their order by magnitude: as SREAL, -2.0 gives 3F FF FF FF,
      // -1.0 gives 40 7F FF FF and 1.0 gives BF 80 00 00.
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
      // The subtraction wraps to 80..8F, and inversion takes negatives to 70..7F: 01 23 becomes 81
      // 23, F1 23 becomes 7E DC.
      out[0] = static_cast<uint8_t>(out[0] - 0x80);
      if (negative) Invert(out, n);
      return;
    }
    case DataType::STRING:
    case DataType::GROUP:
      std::memcpy(out, field, n);
      ToKeyForm(out, n, tables, nocase, oem);
      return;
    case DataType::CSTRING: {
      const void* zero = std::memchr(field, 0, n);
      const size_t text = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : n;
      std::memcpy(out, field, text);
      // Bytes after the terminator are replaced, so equal texts with different leftovers get the
      // same form.
      std::memset(out + text, 0, n - text);
      ToKeyForm(out, n, tables, nocase, oem);
      return;
    }
    case DataType::PSTRING: {
      // A length byte beyond the field is cut to the field: the text never
      // reaches past the component.
      const size_t text = std::min<size_t>(field[0], n - 1);
      std::memcpy(out, field + 1, text);
      std::memset(out + text, 0, n - text);
      ToKeyForm(out, n, tables, nocase, oem);
      return;
    }
    default:
      std::memcpy(out, field, n);
      return;
  }
}

}  // namespace

void EncodeKeyComponent(uint8_t type, size_t size, const uint8_t* field, uint8_t* out,
                        const CollationTables& tables, bool nocase, bool oem, bool descending) {
  // The encoders touch out[0], and PSTRING computes n - 1, so they need at least one byte.
  if (size == 0) return;
  EncodeAscending(static_cast<DataType>(type), size, field, out, tables, nocase, oem);
  if (descending) Invert(out, size);
}

bool KeyComponentIsEmpty(uint8_t type, size_t size, const uint8_t* field) {
  switch (static_cast<DataType>(type)) {
    case DataType::STRING:
    case DataType::GROUP:
      return std::all_of(field, field + size, [](uint8_t b) { return b == ' '; });
    case DataType::CSTRING:
    case DataType::PSTRING:
      // One test serves both types: a leading zero byte is a CSTRING terminator or a PSTRING
      // length of 0.
      return size == 0 || field[0] == 0;
    default:
      return std::all_of(field, field + size, [](uint8_t b) { return b == 0; });
  }
}

}  // namespace kv::filesvc
