// Field values: the blank, lowest and highest value of a field's type,
// written into the field's bytes.
//
// These are the values that CLEAR stores (how = 0 blank, how > 0 highest,
// how < 0 lowest) and that key positioning uses to place a sequence before or
// after every record. Per type:
//
//   type               blank            lowest              highest
//   BYTE/USHORT/ULONG  0                0                   all bits set
//   SHORT, LONG        0                most negative       most positive
//   DATE               0 (no date)      0                   0x270F0C1F 9999-12-31
//   TIME               0 (no time)      0                   0x173B3B63 23:59:59.99
//   SREAL, REAL        +0.0             most negative finite  most positive finite
//   DECIMAL            +0               -999...9            +999...9
//   PDECIMAL           +0 (sign 0xF)    -999...9            +999...9
//   BFLOAT4, BFLOAT8   0                most negative       most positive
//   STRING             blanks           zero bytes          0xFF bytes
//   CSTRING            empty (zeros)    zero bytes          0xFF bytes, then the
//                                                           terminating zero
//   PSTRING            empty (zeros)    zero bytes          length n-1 (at most
//                                                           255), 0xFF text
//   any other type     zero bytes       zero bytes          0xFF bytes
//
// A CSTRING always keeps its terminator, so that no cleared value reads past
// its field. A GROUP is cleared through its members; a dimensioned field or
// group has every element cleared. When a whole record is cleared, a field
// that starts inside bytes already cleared (one declared over another) is
// left alone: the field it overlays owns those bytes.
#pragma once

#include <cstdint>
#include <span>

#include "filesvc/values/record_descriptor.h"

namespace kv::filesvc {

enum class ClearValue { kLowest, kBlank, kHighest };

// The value CLEAR's `how` argument asks for.
ClearValue ClearValueFor(int32_t how);

// Writes the value into one element of a field of `type`, the element's
// bytes given by `element`.
void WriteClearValue(uint8_t type, ClearValue value, std::span<uint8_t> element);

// Clears field `index` of `layout` (every element; a group through its
// members) inside `record`. Bytes outside `record` are never touched: a field
// that does not lie wholly inside it is skipped.
void ClearField(const RecordLayout& layout, size_t index, ClearValue value,
                std::span<uint8_t> record);

// Clears every field of the record, in declaration order.
void ClearRecord(const RecordLayout& layout, ClearValue value, std::span<uint8_t> record);

}  // namespace kv::filesvc
