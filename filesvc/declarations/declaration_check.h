// Declaration checks: how a driver reports a declaration it cannot use.
//
// A declaration fault names the part of the declaration at fault (its kind),
// a code within that kind, a name and a number. SetDeclarationError posts it as
// file error texts and answers 47 ("Invalid Record Declaration"), which the
// dispatcher then posts as the error code:
//   code text  "%s : %d : %s : %s%05d" - kind text, number, name, "D" for a
//              declaration error or "S" for a system error, code + 1
//              ("KEY : 1 : LABEL : D00002");
//   message    the given one; else "Unknown Error" for a code above the
//              kind's largest; else the message override numbered base +
//              code + 1 when there is one; else the built-in text.
// Numbers: field number + 1 for fields, key number + 1 for keys, the memo's
// number for memos, key number x 1000 + component + 1001 for components, 0 for
// the file. A name left empty takes the default name of the kind and code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::filesvc {

enum class DeclarationKind : int32_t {
  kSystem = 0,
  kFile = 1,
  kField = 2,
  kMemo = 3,  // "MEMO/BLOB"
  kKey = 4,
  kComponent = 5,
  kUnknown = 6,
};

// Codes within a kind, as the drivers post them.
inline constexpr int32_t kMismatchesStoredFile = 0;  // every kind
inline constexpr int32_t kFieldNoName = 1;
inline constexpr int32_t kFieldType = 2;
inline constexpr int32_t kFieldDimensions = 3;
inline constexpr int32_t kFieldTooLarge = 4;
inline constexpr int32_t kFieldStructure = 5;
inline constexpr int32_t kMemoNoName = 1;
inline constexpr int32_t kMemoTooMany = 2;
inline constexpr int32_t kMemoTooLarge = 3;
inline constexpr int32_t kMemoNoBlobs = 4;
inline constexpr int32_t kMemoNoMemos = 5;
inline constexpr int32_t kMemoNoBinary = 6;
inline constexpr int32_t kMemoStructure = 7;
inline constexpr int32_t kKeyNoName = 1;
inline constexpr int32_t kKeyTooMany = 2;
inline constexpr int32_t kKeyStructure = 3;
inline constexpr int32_t kComponentNoDescending = 1;
inline constexpr int32_t kComponentNoMixed = 2;
inline constexpr int32_t kFileStructure = 1;
inline constexpr int32_t kSystemNoDynamicFiles = 1;
inline constexpr int32_t kSystemNoDriver = 2;

// A fault found while checking a declaration, not yet posted.
struct DeclarationFault {
  DeclarationKind kind = DeclarationKind::kUnknown;
  int32_t code = 0;
  std::string name;  // empty: the default name
  int32_t number = 0;
  bool declaration = true;  // false: a system error ("S")
  std::optional<std::string> message;

  bool operator==(const DeclarationFault&) const = default;
};

// "SYSTEM", "FILE", "FIELD", "MEMO/BLOB", "KEY", "COMPONENT", "UNKNOWN".
const char* DeclarationKindText(DeclarationKind kind);

// The numbers the code text shows.
inline int32_t FieldFaultNumber(uint32_t fieldNumber) { return static_cast<int32_t>(fieldNumber) + 1; }
inline int32_t KeyFaultNumber(uint32_t keyNumber) { return static_cast<int32_t>(keyNumber) + 1; }
inline int32_t ComponentFaultNumber(uint32_t keyNumber, uint32_t component) {
  return static_cast<int32_t>(keyNumber * 1000 + component + 1001);
}

// The code text and message a fault posts (see above).
std::string DeclarationErrorCode(const DeclarationFault& fault);
std::string DeclarationErrorMessage(const DeclarationFault& fault);

// Posts the fault's texts with SetFileError and returns 47.
int32_t SetDeclarationError(const DeclarationFault& fault);
int32_t SetDeclarationError(DeclarationKind kind, int32_t code, std::string_view name,
                            int32_t number, bool declaration,
                            std::optional<std::string_view> message);

}  // namespace kv::filesvc
