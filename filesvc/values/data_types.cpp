/*
 * Answers questions about a type number: its name, its kind and its fixed size. The functions take
 * a plain int32_t and keep no state; a number they do not know yields "UNKNOWN", false or 0
 * instead of an error. The name table is indexed by number, so its order must follow the DataType
 * values.
 */
#include "filesvc/values/data_types.h"

namespace kv::filesvc {

namespace {

// Indexed by type number; empty entries read as "UNKNOWN".
constexpr const char* kTypeNames[] = {
    "END",      "BYTE",    "SHORT",   "USHORT", "DATE",  "TIME",
    "LONG",     "ULONG",   "SREAL",   "REAL",   "DECIMAL", "PDECIMAL",
    "DUM1",     "BFLOAT4", "BFLOAT8", "ANY",    "TEMPUFO", "(17)",
    "STRING",   "CSTRING", "PSTRING", "MEMO",   "GROUP", "CLASS",
    "ARRAY",    "FIELD",   "QUEUE",   "BLOB",   "STACKSTR", "PICTURE",
    "STDNUM",
};
// Taken from the table itself, so the bound in DataTypeName follows when a name is appended.
constexpr int32_t kNamedTypes = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

}  // namespace

const char* DataTypeName(int32_t type) {
  if (type < 0 || type >= kNamedTypes) return "UNKNOWN";
  return kTypeNames[type];
}

bool IsFileFieldType(int32_t type) {
  // Checked before the cast, since DataType is one byte wide and 257 would otherwise turn into 1,
  // BYTE.
  if (type < 0 || type > 0xFF) return false;
  switch (static_cast<DataType>(type)) {
    case DataType::BYTE:
    case DataType::SHORT:
    case DataType::USHORT:
    case DataType::DATE:
    case DataType::TIME:
    case DataType::LONG:
    case DataType::ULONG:
    case DataType::SREAL:
    case DataType::REAL:
    case DataType::DECIMAL:
    case DataType::PDECIMAL:
    case DataType::BFLOAT4:
    case DataType::BFLOAT8:
    case DataType::STRING:
    case DataType::CSTRING:
    case DataType::PSTRING:
    case DataType::MEMO:
    case DataType::GROUP:
    case DataType::BLOB:
      return true;
    default:
      return false;
  }
}

bool IsStringType(int32_t type) {
  return type == TypeNumber(DataType::STRING) ||
         type == TypeNumber(DataType::CSTRING) ||
         type == TypeNumber(DataType::PSTRING);
}

bool IsDecimalType(int32_t type) {
  return type == TypeNumber(DataType::DECIMAL) ||
         type == TypeNumber(DataType::PDECIMAL);
}

uint32_t FixedTypeSize(int32_t type) {
  if (type < 0 || type > 0xFF) return 0;
  switch (static_cast<DataType>(type)) {
    case DataType::BYTE:
      return 1;
    case DataType::SHORT:
    case DataType::USHORT:
      return 2;
    case DataType::DATE:
    case DataType::TIME:
    case DataType::LONG:
    case DataType::ULONG:
    case DataType::SREAL:
    case DataType::BFLOAT4:
      return 4;
    case DataType::REAL:
    case DataType::BFLOAT8:
      return 8;
    default:
      // 0 does not mean an invalid type: STRING and MEMO end up here along with unknown numbers,
      // and IsFileFieldType tells them apart.
      return 0;
  }
}

}  // namespace kv::filesvc
