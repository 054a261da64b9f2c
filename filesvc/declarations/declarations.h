// File, key and memo declarations: the static description of a data file.
//
// A FileDeclaration names a file's driver, its external name, its attributes,
// its record buffer and the descriptions of its fields (a RecordDescriptor,
// see record_descriptor.h), keys and memos. Declarations are program data:
// they are made once, live for the whole run and are read, not called. Every
// file operation takes a file or key declaration and hands it to the driver
// bound to it through driverEntry.
//
// Field names and order follow the declaration layout that drivers read. A
// "reference" is a raw pointer to data the declaration does not own: the
// texts, the record buffer, the descriptor and the key and memo arrays belong
// to whoever made the declaration (static data, or an OwnedDeclaration).
// Only driverInstance, initHook, activity, the memo buffers and the per-key
// and per-memo driver references change at run time; drivers own what those
// point to.
//
// A text given by reference and length becomes a plain string by one rule,
// DeclaredText: length >= 0 takes that many characters and drops trailing
// blanks, -1 takes a null-terminated text, -2 takes the length from the first
// byte; an absent text is empty.
#pragma once

#include <cstdint>
#include <string>

namespace kv::filesvc {

struct FileDeclaration;
struct KeyDeclaration;
struct MemoDeclaration;
struct OperationArguments;  // the argument block of one operation
struct DriverInstance;      // a driver's per-file state
struct DriverKeyEntry;      // a driver's per-key state
struct DriverMemoEntry;     // a driver's per-memo state
struct ActivityRecord;      // a file's transaction activity

// A driver's single entry point: performs `opcode` on `file`.
using DriverEntry = int32_t (*)(int32_t opcode, FileDeclaration& file,
                                struct OperationArguments& args);
// Run once before the first operation on a declaration (in each thread's
// copy), then cleared; it may point `name` at the thread's own name variable.
using InitHook = void (*)(FileDeclaration& file);
// Extra destroy step of a dynamically built file (none in this system).
using DynamicHook = void (*)(FileDeclaration& file);

// FileDeclaration::kind.
inline constexpr uint32_t kFileDeclarationKind = 76;
inline constexpr uint32_t kViewDeclarationKind = 32;

// FileDeclaration::attributes.
inline constexpr uint8_t kFileEncrypt = 0x02;
inline constexpr uint8_t kFileCreate = 0x04;
inline constexpr uint8_t kFileReclaim = 0x08;
inline constexpr uint8_t kFileThread = 0x10;
inline constexpr uint8_t kFileOem = 0x20;

// FileDeclaration::runtimeFlags.
inline constexpr uint8_t kFileRedirected = 0x01;    // never set in this system
inline constexpr uint8_t kFileNotTraced = 0x02;     // left out of driver tracing

// KeyDeclaration::attributes.
inline constexpr uint32_t kKeyDup = 0x0001;
inline constexpr uint32_t kKeyOpt = 0x0002;
inline constexpr uint32_t kKeyNocase = 0x0004;
inline constexpr uint32_t kKeyPrimary = 0x0010;
inline constexpr uint32_t kKeyIndex = 0x4000;

// MemoDeclaration::attributes.
inline constexpr uint8_t kMemoBinary = 0x02;
inline constexpr uint8_t kMemoBlob = 0x04;

// Text lengths other than a fixed count.
inline constexpr int32_t kTextNullTerminated = -1;
inline constexpr int32_t kTextLengthPrefixed = -2;

// The largest declared MEMO size in bytes.
inline constexpr uint32_t kMaxMemoSize = 64000;

struct FileDeclaration {
  uint32_t kind = kFileDeclarationKind;
  DriverEntry driverEntry = nullptr;
  InitHook initHook = nullptr;
  DriverInstance* driverInstance = nullptr;  // created by the driver
  const char* name = nullptr;                // the external file name
  int32_t nameLength = 0;
  const char* driverString = nullptr;        // the driver's options; 0 length: none
  int32_t driverStringLength = 0;
  const char* owner = nullptr;               // the OWNER password; 0 length: none
  int32_t ownerLength = 0;
  uint8_t* recordBuffer = nullptr;           // the RecordBuffer, recordLength bytes
  uint32_t recordLength = 0;
  const uint8_t* recordDescriptor = nullptr; // the RecordDescriptor
  KeyDeclaration** keys = nullptr;           // keyCount entries, declaration order
  MemoDeclaration** memos = nullptr;         // memoCount entries, declaration order
  uint8_t keyCount = 0;
  uint8_t memoCount = 0;
  uint8_t attributes = 0;                    // kFile* bits
  uint8_t runtimeFlags = 0;                  // kFileRedirected, kFileNotTraced
  ActivityRecord* activity = nullptr;        // created by the driver
  DynamicHook dynamicHook = nullptr;
};

struct KeyDeclaration {
  const char* name = nullptr;  // external NAME, length 0 when none
  int32_t nameLength = 0;
  const char* label = nullptr;  // e.g. "STA:STATEKEY"
  int32_t labelLength = 0;
  DriverKeyEntry* driverKey = nullptr;  // set by the driver
  uint32_t attributes = 0;              // kKey* bits
  uint8_t componentCount = 0;
  // componentCount values: +n ascending on field n, -n descending on field
  // n, fields numbered from 1 over every descriptor entry (groups included).
  const int32_t* components = nullptr;
  FileDeclaration* file = nullptr;  // the owning file
};

struct MemoDeclaration {
  const char* name = nullptr;  // external NAME, length 0 when none
  int32_t nameLength = 0;
  const char* label = nullptr;
  int32_t labelLength = 0;
  uint8_t* buffer = nullptr;              // value buffer, `size` bytes, driver-owned
  DriverMemoEntry* driverMemo = nullptr;  // set by the driver
  uint8_t number = 0;                     // position in the memo list from 1, set by the driver
  uint8_t attributes = 0;                 // kMemo* bits
  uint32_t size = 0;                      // MEMO(size), at most kMaxMemoSize
};

// The plain string a declared text stands for (see the rule above). A length
// below -2 is not a text form and gives an empty string. The result ends at
// the first zero byte, as the null-terminated string it stands for would.
std::string DeclaredText(const char* text, int32_t length);

// Key component helpers: the field number (from 1) and the direction.
inline uint32_t ComponentField(int32_t component) {
  return component < 0 ? 0u - static_cast<uint32_t>(component)
                       : static_cast<uint32_t>(component);
}
inline bool ComponentDescending(int32_t component) { return component < 0; }

}  // namespace kv::filesvc
