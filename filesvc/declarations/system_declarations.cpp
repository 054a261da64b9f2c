/*
 * Turns constant tables into the declarations of two keyed record files and one keyless log file.
 * Each Make function joins a name, attributes, record length and descriptor into a
 * FileDeclaration, adds the keys, and hands both to an OwnedDeclaration. The same layout is stated
 * several times over, as descriptor bytes, as length constants and as a field list, so a change to
 * a field has to reach all of them. Names, labels, components and descriptors are passed on as
 * pointers into constants that last as long as the program.
 */
#include "filesvc/declarations/system_declarations.h"

#include "filesvc/values/data_types.h"

namespace kv::filesvc {

namespace {

// Record descriptors, written out byte by byte: header (GROUP, flags 0,
// record size, field count, total length), then the entries. String pieces
// are concatenated so that each label carries its terminating zero.
constexpr char kStatesDescriptor[] =
    "\x16\x00"          // GROUP, flags 0
    "\x02\x00\x00\x00"  // record size 2
    "\x01\x00\x00\x00"  // 1 field
    "\x1B\x00\x00\x00"  // 27 bytes
    "\x12\x02\x02"      // STRING, label, length 2
    "STA:STATE\0";

// The record size is 4 + 20 + 20 + 2 = 46. The total is the 14-byte header plus entries of 12, 15,
// 17 and 13 bytes, each entry counting its label's zero, which gives 71.
constexpr char kPeopleDescriptor[] =
    "\x16\x00"          // GROUP, flags 0
    "\x2E\x00\x00\x00"  // record size 46
    "\x04\x00\x00\x00"  // 4 fields
    "\x47\x00\x00\x00"  // 71 bytes
    "\x06\x02"          // LONG, label
    "PEO:SYSID\0"
    "\x12\x02\x14"      // STRING, label, length 20
    "PEO:SURNAME\0"
    "\x12\x02\x14"      // STRING, label, length 20
    "PEO:GIVENNAME\0"
    "\x12\x02\x02"      // STRING, label, length 2
    "PEO:STATE\0";

// The length 1024 takes two bytes here, where 2 and 20 take one, so this entry has 4 bytes before
// its 4-byte label: 14 + 4 + 4 = 22.
constexpr char kErrorLogDescriptor[] =
    "\x16\x00"          // GROUP, flags 0
    "\x00\x04\x00\x00"  // record size 1024
    "\x01\x00\x00\x00"  // 1 field
    "\x16\x00\x00\x00"  // 22 bytes
    "\x12\x02\x24\x00"  // STRING, label, length 1024 (0x24 0x00)
    "TXT\0";

// Each array has the compiler's closing zero after the descriptor's own last
// zero; the descriptor itself is one byte shorter.
static_assert(sizeof(kStatesDescriptor) - 1 == 27);
// Compares the array with the literal 71, not with the length bytes inside the descriptor, so a
// changed label needs both numbers edited.
static_assert(sizeof(kPeopleDescriptor) - 1 == 71);
static_assert(sizeof(kErrorLogDescriptor) - 1 == 22);

// Drops the compiler's closing zero from the view. The view owns nothing and needs an array of
// static storage behind it.
std::span<const uint8_t> Bytes(const char* text, size_t size_with_nul) {
  return {reinterpret_cast<const uint8_t*>(text), size_with_nul - 1};
}

constexpr char kStatesName[] = "STATES";
constexpr char kPeopleName[] = "PEOPLE";
constexpr char kStaStateKeyLabel[] = "STA:STATEKEY";
constexpr char kPeoNameKeyLabel[] = "PEO:NAMEKEY";
constexpr char kPeoRecordIdKeyLabel[] = "PEO:RECORDIDKEY";

// Components count fields from 1 in descriptor order, so +2, +3 for PEOPLE are PEO:SURNAME and
// PEO:GIVENNAME. Inserting a field before them shifts these numbers.
constexpr int32_t kStaStateKeyComponents[] = {+1};
constexpr int32_t kPeoNameKeyComponents[] = {+2, +3};
constexpr int32_t kPeoRecordIdKeyComponents[] = {+1};

// N counts the terminating zero: "STATES" has N = 7 and length 6. Taking an array reference keeps
// a plain pointer, whose size says nothing, from compiling.
template <size_t N>
constexpr int32_t Length(const char (&)[N]) {
  return static_cast<int32_t>(N - 1);
}

// Stores the label and component pointers as they are, so both must outlive the key. The count is
// not derived from the array; the caller has to pass the true number, as 2 for {+2, +3}.
template <size_t N>
KeyDeclaration Key(const char (&label)[N], uint32_t attributes, const int32_t* components,
                   uint8_t count) {
  KeyDeclaration key;
  key.label = label;
  key.labelLength = Length(label);
  key.attributes = attributes;
  key.components = components;
  key.componentCount = count;
  return key;
}

// A length of 0 is left for types whose size the type itself fixes, such as LONG; a STRING has to
// pass its own.
FieldDeclaration Field(DataType type, const char* label, int32_t length = 0) {
  FieldDeclaration decl;
  decl.type = TypeNumber(type);
  decl.label = label;
  decl.length = length;
  return decl;
}

// Only the descriptor's start address is kept, not its size, so a reader depends on the total
// length written in the descriptor's header.
template <size_t N>
FileDeclaration File(DriverEntry driver, const char (&name)[N], uint8_t attributes,
                     uint32_t record_length, std::span<const uint8_t> descriptor) {
  FileDeclaration file;
  file.driverEntry = driver;
  file.name = name;
  file.nameLength = Length(name);
  file.attributes = attributes;
  file.recordLength = record_length;
  file.recordDescriptor = descriptor.data();
  return file;
}

}  // namespace

std::span<const uint8_t> StatesRecordDescriptor() {
  return Bytes(kStatesDescriptor, sizeof(kStatesDescriptor));
}
std::span<const uint8_t> PeopleRecordDescriptor() {
  return Bytes(kPeopleDescriptor, sizeof(kPeopleDescriptor));
}
std::span<const uint8_t> ErrorLogRecordDescriptor() {
  return Bytes(kErrorLogDescriptor, sizeof(kErrorLogDescriptor));
}

std::vector<FieldDeclaration> StatesFields() {
  return {Field(DataType::STRING, "STA:STATE", kStaStateLength)};
}

// The order is part of the layout: sizes 4, 20, 20 and 2 put the fields at 0, 4, 24 and 44, and
// the key components refer to them by position.
std::vector<FieldDeclaration> PeopleFields() {
  return {Field(DataType::LONG, "PEO:SYSID"),
          Field(DataType::STRING, "PEO:SURNAME", kPeoSurnameLength),
          Field(DataType::STRING, "PEO:GIVENNAME", kPeoGivenNameLength),
          Field(DataType::STRING, "PEO:STATE", kPeoStateLength)};
}

std::vector<FieldDeclaration> ErrorLogFields() {
  return {Field(DataType::STRING, "TXT", kErrorLogRecordLength)};
}

std::unique_ptr<OwnedDeclaration> MakeStatesDeclaration(DriverEntry velmarix) {
  const FileDeclaration file = File(velmarix, kStatesName, kFileCreate | kFileThread,
                                    kStatesRecordLength, StatesRecordDescriptor());
  // Without kKeyDup the state key is unique, unlike both keys of PEOPLE.
  std::vector<KeyDeclaration> keys = {
      Key(kStaStateKeyLabel, kKeyOpt | kKeyNocase, kStaStateKeyComponents, 1)};
  return std::make_unique<OwnedDeclaration>(file, std::move(keys), std::vector<MemoDeclaration>{});
}

std::unique_ptr<OwnedDeclaration> MakePeopleDeclaration(DriverEntry velmarix) {
  const FileDeclaration file = File(velmarix, kPeopleName, kFileCreate | kFileThread,
                                    kPeopleRecordLength, PeopleRecordDescriptor());
  // The list order has to match kPeoNameKey (0) and kPeoRecordIdKey (1), which callers use as
  // indexes into the key list.
  std::vector<KeyDeclaration> keys = {
      Key(kPeoNameKeyLabel, kKeyDup | kKeyOpt | kKeyNocase, kPeoNameKeyComponents, 2),
      Key(kPeoRecordIdKeyLabel, kKeyDup | kKeyOpt | kKeyNocase, kPeoRecordIdKeyComponents, 1)};
  return std::make_unique<OwnedDeclaration>(file, std::move(keys), std::vector<MemoDeclaration>{});
}

// The log is declared without kFileThread, so its driver instance is looked up and created under
// the driver's instance lock instead of belonging to one thread.
std::unique_ptr<OwnedDeclaration> MakeErrorLogDeclaration(DriverEntry text_line) {
  const FileDeclaration file = File(text_line, kErrorLogFileName, kFileCreate,
                                    kErrorLogRecordLength, ErrorLogRecordDescriptor());
  return std::make_unique<OwnedDeclaration>(file, std::vector<KeyDeclaration>{},
                                            std::vector<MemoDeclaration>{});
}

}  // namespace kv::filesvc
