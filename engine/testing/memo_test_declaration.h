// The NOTES declaration of the memo tests: a record of NOT:ID (LONG) and
// NOT:TITLE (STRING(10)), the unique key NOT:IDKEY on NOT:ID, and three memos
// in this order: NOT:TEXT, a MEMO; NOT:PICTURE, a BLOB; NOT:RAW, a BINARY
// MEMO. With the default sizes (1000 and 64) it is the declaration of the
// sample file memo.vmx; other sizes make other files. Included by
// *_test.cpp files only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "filesvc/declarations/declarations.h"
#include "filesvc/declarations/owned_declaration.h"

namespace kv::engine::test_support {

inline constexpr size_t kNotesIdOffset = 0;
inline constexpr size_t kNotesTitleOffset = 4;
inline constexpr size_t kNotesTitleLength = 10;
inline constexpr uint32_t kNotesRecordLength = 14;
// Memo numbers as the program gives them (from 1).
inline constexpr int32_t kNotesText = 1;
inline constexpr int32_t kNotesPicture = 2;
inline constexpr int32_t kNotesRaw = 3;

inline constexpr char kNotesDescriptor[] =
    "\x16\x00"          // GROUP, flags 0
    "\x0E\x00\x00\x00"  // record size 14
    "\x02\x00\x00\x00"  // 2 fields
    "\x24\x00\x00\x00"  // 36 bytes
    "\x06\x02"          // LONG, label
    "NOT:ID\0"
    "\x12\x02\x0A"      // STRING, label, length 10
    "NOT:TITLE\0";
static_assert(sizeof(kNotesDescriptor) - 1 == 36);

inline constexpr int32_t kNotesIdKeyComponents[] = {+1};

// `name` as the file (and table) to open, e.g. "memo\\!NOTES".
inline std::unique_ptr<filesvc::OwnedDeclaration> MakeNotesDeclaration(
    const char* name, uint32_t text_size = 1000, uint32_t raw_size = 64) {
  filesvc::FileDeclaration file;
  file.driverEntry = VelmarixDriverEntry;
  file.name = name;
  file.nameLength = static_cast<int32_t>(std::strlen(name));
  file.attributes = filesvc::kFileCreate;
  file.recordLength = kNotesRecordLength;
  file.recordDescriptor = reinterpret_cast<const uint8_t*>(kNotesDescriptor);
  filesvc::KeyDeclaration key;
  key.label = "NOT:IDKEY";
  key.labelLength = 9;
  key.components = kNotesIdKeyComponents;
  key.componentCount = 1;
  auto memo = [](const char* label, uint32_t size, uint8_t attributes) {
    filesvc::MemoDeclaration m;
    m.label = label;
    m.labelLength = static_cast<int32_t>(std::strlen(label));
    m.size = size;
    m.attributes = attributes;
    return m;
  };
  std::vector<filesvc::MemoDeclaration> memos = {
      memo("NOT:TEXT", text_size, 0), memo("NOT:PICTURE", 0, filesvc::kMemoBlob),
      memo("NOT:RAW", raw_size, filesvc::kMemoBinary)};
  return std::make_unique<filesvc::OwnedDeclaration>(
      file, std::vector<filesvc::KeyDeclaration>{key}, std::move(memos));
}

}  // namespace kv::engine::test_support
