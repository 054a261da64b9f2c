/*
 * Turns a DeclarationFault into the two file error texts and posts them. SetDeclarationError is
 * the way in: its longer overload packs loose arguments into a fault and passes it on to the
 * other. That one builds the code text and the message independently, hands both to SetFileError
 * and returns the error number for its caller to post. The tables behind the texts are indexed by
 * kind and code, and a code is checked against its kind's largest before the message tables are
 * consulted.
 */
#include "filesvc/declarations/declaration_check.h"

#include <cstdio>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/errors/message_overrides.h"

namespace kv::filesvc {

namespace {

constexpr const char* kMismatchText = "Component does not match physical file structure";
constexpr const char* kNoNameText = "No Name or Label Specified";
constexpr const char* kUnknownErrorText = "Unknown Error";
// An override number is base + kind x kKindStep + code + 1. Key code 1 in a declaration error
// gives 200000 + 40000 + 2 = 240002; field code 2 in a system error gives 100000 + 20000 + 3 =
// 120003.
constexpr int32_t kDeclarationBase = 200000;
constexpr int32_t kSystemBase = 100000;
constexpr int32_t kKindStep = 10000;

// The upper bound DeclarationErrorMessage applies before it looks for any text. Raising a bound
// without adding a case to BuiltinText makes the new code fall into that kind's fallback text.
int32_t LargestCode(DeclarationKind kind) {
  switch (kind) {
    case DeclarationKind::kSystem: return 2;
    case DeclarationKind::kFile: return 1;
    case DeclarationKind::kField: return 5;
    case DeclarationKind::kMemo: return 7;
    case DeclarationKind::kKey: return 3;
    case DeclarationKind::kComponent: return 2;
    case DeclarationKind::kUnknown: return 0;
  }
  return 0;
}

// Expects a code already checked against LargestCode, since several branches test for one code and
// treat whatever remains as the other. Component code 2, for example, is reached simply as "not
// 1".
const char* BuiltinText(DeclarationKind kind, int32_t code) {
  if (code == 0) {
    return kind == DeclarationKind::kSystem ? "Internal Error:  Property cannot be set"
                                            : kMismatchText;
  }
  switch (kind) {
    case DeclarationKind::kSystem:
      return code == 1 ? "Dynamic File Support Not Found" : "No File Driver Specified";
    case DeclarationKind::kFile:
      return kMismatchText;
    case DeclarationKind::kField:
      switch (code) {
        case 1: return kNoNameText;
        case 2: return "Data type not supported";
        case 3: return "Number of dimensions is greater than that supported by the file driver";
        case 4: return "Field is larger than the maximum supported by the file driver";
        // Field code 5 ends here, as do memo code 7 and key code 3 in their own branches: the
        // structure codes share the mismatch text of code 0.
        default: return kMismatchText;
      }
    case DeclarationKind::kMemo:
      switch (code) {
        case 1: return kNoNameText;
        case 2: return "Too Many Memos defined";
        case 3: return "Memo is larger than the maximum size supported by the file driver";
        case 4: return "Driver does not support BLOBs";
        case 5: return "Driver does not support MEMOs";
        case 6: return "Driver does not support BINARY memos or blobs";
        default: return kMismatchText;
      }
    case DeclarationKind::kKey:
      switch (code) {
        case 1: return kNoNameText;
        case 2: return "Too Many Keys defined";
        default: return kMismatchText;
      }
    case DeclarationKind::kComponent:
      return code == 1 ? "Driver does not support Descending Key Components"
                       : "Driver does not support mixed Ascending and Descending Key Components";
    case DeclarationKind::kUnknown:
      break;
  }
  return kUnknownErrorText;
}

// Code 0 has no default in any kind, so an unnamed mismatch shows as "UNKNOWN". The code is not
// range-checked on this path, which is why each switch needs its own way out to the final return.
const char* DefaultName(DeclarationKind kind, int32_t code) {
  switch (kind) {
    case DeclarationKind::kField:
      switch (code) {
        case 1: return "LABEL";
        case 2: return "TYPE";
        case 3: return "DIM";
        case 4: case 5: return "SIZE";
        default: break;
      }
      break;
    case DeclarationKind::kKey:
      if (code == 1) return "LABEL";
      if (code == 2) return "KEY";
      break;
    case DeclarationKind::kMemo:
      switch (code) {
        case 1: return "LABEL";
        case 2: return "MEMO/BLOB";
        case 3: return "SIZE";
        case 4: case 5: return "TYPE";
        case 6: return "BINARY";
        default: break;
      }
      break;
    case DeclarationKind::kComponent:
      if (code == 1 || code == 2) return "ASCENDING";
      break;
    default:
      break;
  }
  return "UNKNOWN";
}

// kUnknown itself is excluded, so such a fault skips the override lookup and goes straight to the
// built-in text.
bool KnownKind(DeclarationKind kind) {
  return static_cast<int32_t>(kind) >= 0 &&
         static_cast<int32_t>(kind) < static_cast<int32_t>(DeclarationKind::kUnknown);
}

}  // namespace

const char* DeclarationKindText(DeclarationKind kind) {
  switch (kind) {
    case DeclarationKind::kSystem: return "SYSTEM";
    case DeclarationKind::kFile: return "FILE";
    case DeclarationKind::kField: return "FIELD";
    case DeclarationKind::kMemo: return "MEMO/BLOB";
    case DeclarationKind::kKey: return "KEY";
    case DeclarationKind::kComponent: return "COMPONENT";
    case DeclarationKind::kUnknown: break;
  }
  return "UNKNOWN";
}

std::string DeclarationErrorCode(const DeclarationFault& fault) {
  const std::string name =
      fault.name.empty() ? std::string(DefaultName(fault.kind, fault.code)) : fault.name;
  // The buffer caps the text at kFileErrorCodeWidth characters plus the terminator. snprintf cuts
  // off what does not fit, so a long name can cost the text its trailing "D" or "S" number.
  char text[kFileErrorCodeWidth + 1];
  std::snprintf(text, sizeof(text), "%s : %d : %s : %s%05d",
                DeclarationKindText(fault.kind), static_cast<int>(fault.number),
                name.c_str(), fault.declaration ? "D" : "S",
                static_cast<int>(fault.code) + 1);
  return text;
}

// The order of the checks sets the precedence. A given message wins even when it is empty or the
// code is out of range, and the range check comes before the lookup, so an override cannot replace
// "Unknown Error" for a code beyond the kind's largest.
std::string DeclarationErrorMessage(const DeclarationFault& fault) {
  if (fault.message) return *fault.message;
  if (fault.code < 0 || fault.code > LargestCode(fault.kind)) return kUnknownErrorText;
  if (KnownKind(fault.kind)) {
    const int32_t base = (fault.declaration ? kDeclarationBase : kSystemBase) +
                         static_cast<int32_t>(fault.kind) * kKindStep;
    if (std::optional<std::string> text = MessageOverrides::Find(base + fault.code + 1)) {
      return *text;
    }
  }
  return BuiltinText(fault.kind, fault.code);
}

int32_t SetDeclarationError(const DeclarationFault& fault) {
  SetFileError(DeclarationErrorCode(fault), DeclarationErrorMessage(fault));
  return kInvalidRecordDeclaration;
}

int32_t SetDeclarationError(DeclarationKind kind, int32_t code, std::string_view name,
                            int32_t number, bool declaration,
                            std::optional<std::string_view> message) {
  DeclarationFault fault;
  fault.kind = kind;
  fault.code = code;
  fault.name = std::string(name);
  fault.number = number;
  fault.declaration = declaration;
  // An absent message stays unset, which leaves the override and built-in texts in play; copying
  // an empty string here instead would suppress both.
  if (message) fault.message = std::string(*message);
  return SetDeclarationError(fault);
}

}  // namespace kv::filesvc
