/*
 * Checks the tables of a text file's declaration against what one line can hold, without changing
 * them. The field type test answers yes or no, while the size check and the key and memo check
 * return the first fault they meet, or nothing when there is none.
 */
#include "textdriver/declaration_limits.h"

#include "filesvc/values/data_types.h"

namespace kv::textdriver {

namespace {

using filesvc::DataType;
using filesvc::DeclarationFault;
using filesvc::DeclarationKind;
using filesvc::TypeNumber;

DeclarationFault Fault(DeclarationKind kind, int32_t code, int32_t number) {
  DeclarationFault fault;
  fault.kind = kind;
  fault.code = code;
  fault.number = number;
  return fault;
}

}  // namespace

bool FieldTypeAccepted(uint8_t type) {
  return type == TypeNumber(DataType::STRING) || type == TypeNumber(DataType::GROUP);
}

std::optional<DeclarationFault> CheckFieldSize(const filesvc::DriverFieldEntry& field) {
  // Zero passes and there is no upper bound, so a string of 100000 bytes is accepted.
  if (filesvc::IsStringType(field.type) && field.elementLength < 0) {
    return Fault(DeclarationKind::kField, filesvc::kFieldTooLarge,
                 filesvc::FieldFaultNumber(field.number));
  }
  return std::nullopt;
}

std::optional<DeclarationFault> CheckKeysAndMemos(const filesvc::DriverInstance& instance) {
  if (!instance.keys.empty()) {
    // Index 0 stands for the first key, which is reported as key 1.
    return Fault(DeclarationKind::kKey, filesvc::kKeyTooMany, filesvc::KeyFaultNumber(0));
  }
  if (!instance.memos.empty()) {
    // The first memo's number is 1.
    return Fault(DeclarationKind::kMemo, filesvc::kMemoTooMany, 1);
  }
  return std::nullopt;
}

}  // namespace kv::textdriver
