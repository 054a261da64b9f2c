/*
 * Checks the constant descriptors and the declarations built from them. The descriptor tests
 * decode the bytes into a layout and compare it with rows of expected fields, then encode the
 * field lists and expect the same bytes back. The declaration tests build each template with a
 * stub driver entry and compare the file, its keys and its fresh record buffer. The last test
 * makes two thread copies and shows that they share neither record nor key.
 */
#include "filesvc/declarations/system_declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesvc/values/data_types.h"

namespace kv::filesvc {
namespace {

// The tests compare only the address stored in driverEntry; what the stubs return is not checked.
int32_t Velmarix(int32_t, FileDeclaration&, OperationArguments&) { return 1; }
int32_t TextLine(int32_t, FileDeclaration&, OperationArguments&) { return 2; }

// One expected field. The offset and size are written out by hand, so they check what the decoder
// works out from the entries.
struct FieldRow {
  const char* label;
  DataType type;
  uint32_t offset;
  uint32_t size;
};

// A failed decode is reported here and yields an empty layout, so the caller's comparisons go on
// without reading a value that is not there.
RecordLayout DecodeSpan(std::span<const uint8_t> bytes) {
  const auto result = DecodeRecordDescriptor(bytes.data(), bytes.size());
  EXPECT_TRUE(result.ok()) << result.error().Describe();
  return result.ok() ? result.value() : RecordLayout{};
}

// Returns void because the ASSERT macros leave the function with a plain return. An ASSERT that
// fails here ends only this helper, not the test that called it.
void ExpectLayout(std::span<const uint8_t> descriptor, uint32_t record_size,
                  const std::vector<FieldRow>& rows) {
  const RecordLayout layout = DecodeSpan(descriptor);
  EXPECT_EQ(layout.record_size, record_size);
  // The length decoded from the header has to cover the whole span, so stray bytes after the last
  // entry would show up here.
  EXPECT_EQ(layout.descriptor_length, descriptor.size());
  // Must hold before the loop, which indexes layout.fields by the row number.
  ASSERT_EQ(layout.fields.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const FieldEntry& f = layout.fields[i];
    EXPECT_EQ(f.declared.label, rows[i].label) << i;
    EXPECT_FALSE(f.declared.external_name.has_value()) << i;
    EXPECT_EQ(f.declared.type, TypeNumber(rows[i].type)) << i;
    EXPECT_EQ(f.offset, rows[i].offset) << rows[i].label;
    EXPECT_EQ(f.size, rows[i].size) << rows[i].label;
    EXPECT_EQ(f.group, -1) << rows[i].label;
  }
}

TEST(SystemDescriptorsTest, StatesLayout) {
  ExpectLayout(StatesRecordDescriptor(), kStatesRecordLength,
               {{"STA:STATE", DataType::STRING, 0, 2}});
}

TEST(SystemDescriptorsTest, PeopleLayout) {
  ExpectLayout(PeopleRecordDescriptor(), kPeopleRecordLength,
               {{"PEO:SYSID", DataType::LONG, 0, 4},
                {"PEO:SURNAME", DataType::STRING, 4, 20},
                {"PEO:GIVENNAME", DataType::STRING, 24, 20},
                {"PEO:STATE", DataType::STRING, 44, 2}});
}

// Compares byte for byte. The record size 1024 appears low byte first as 0x00, 0x04, 0, 0, and the
// total 22 equals the number of bytes listed.
TEST(SystemDescriptorsTest, ErrorLogBytes) {
  const std::vector<uint8_t> expected = {22, 0,    0x00, 0x04, 0,   0,   1,   0,   0,   0, 22,
                                         0,  0,    0,    18,   0x02, 0x24, 0x00, 'T', 'X', 'T', 0};
  const auto bytes = ErrorLogRecordDescriptor();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
  ExpectLayout(bytes, kErrorLogRecordLength, {{"TXT", DataType::STRING, 0, 1024}});
}

// Holds the two statements of each layout together: if a field list changes and its descriptor
// does not, or the other way round, the encoded bytes differ from the constant.
TEST(SystemDescriptorsTest, EncoderWritesTheSameBytesFromTheFields) {
  struct Case {
    std::span<const uint8_t> constant;
    uint32_t record_size;
    std::vector<FieldDeclaration> decls;
  };
  const Case cases[] = {
      {StatesRecordDescriptor(), kStatesRecordLength, StatesFields()},
      {PeopleRecordDescriptor(), kPeopleRecordLength, PeopleFields()},
      {ErrorLogRecordDescriptor(), kErrorLogRecordLength, ErrorLogFields()},
  };
  for (const Case& c : cases) {
    const auto encoded = EncodeRecordDescriptor(c.record_size, c.decls);
    // Guards the value() call on the next line; the first layout that fails to encode ends the
    // test.
    ASSERT_TRUE(encoded.ok()) << encoded.error().Describe();
    EXPECT_EQ(encoded.value(), std::vector<uint8_t>(c.constant.begin(), c.constant.end()));
  }
}

struct KeyRow {
  const char* label;
  uint32_t attributes;
  std::vector<int32_t> components;
};

// Compares keys by position, so the rows must follow the order of the template's key list.
void ExpectKeys(const FileDeclaration& file, const std::vector<KeyRow>& rows) {
  ASSERT_EQ(file.keyCount, rows.size());
  // Checked before the loop because each pass dereferences an entry of this array.
  ASSERT_NE(file.keys, nullptr);
  for (size_t i = 0; i < rows.size(); ++i) {
    const KeyDeclaration& key = *file.keys[i];
    EXPECT_EQ(DeclaredText(key.label, key.labelLength), rows[i].label);
    EXPECT_EQ(DeclaredText(key.name, key.nameLength), "") << "no key has a name of its own";
    EXPECT_EQ(key.attributes, rows[i].attributes) << rows[i].label;
    // The key holds only a pointer and a count, so the components are copied into a vector to
    // compare number and values at once.
    EXPECT_EQ(std::vector<int32_t>(key.components, key.components + key.componentCount),
              rows[i].components) << rows[i].label;
    // The back pointer must name the declaration under test, not the local FileDeclaration the
    // template was built from, which is gone by now.
    EXPECT_EQ(key.file, &file) << rows[i].label;
    EXPECT_EQ(key.driverKey, nullptr);
  }
}

// Besides the values passed in, this expects the parts the templates leave alone to be empty:
// owner, driver string, run-time flags, memos, driver instance and hook.
void ExpectFile(const FileDeclaration& file, DriverEntry driver, const char* name,
                uint8_t attributes, uint32_t record_length) {
  EXPECT_EQ(file.kind, kFileDeclarationKind);
  EXPECT_EQ(file.driverEntry, driver);
  EXPECT_EQ(DeclaredText(file.name, file.nameLength), name);
  EXPECT_EQ(DeclaredText(file.owner, file.ownerLength), "");
  EXPECT_EQ(DeclaredText(file.driverString, file.driverStringLength), "");
  EXPECT_EQ(file.attributes, attributes);
  EXPECT_EQ(file.runtimeFlags, 0);
  EXPECT_EQ(file.recordLength, record_length);
  EXPECT_EQ(file.memoCount, 0);
  EXPECT_EQ(file.driverInstance, nullptr);
  EXPECT_EQ(file.initHook, nullptr);
  // Takes no size, so this also shows that the descriptor can be read from its start address
  // alone.
  const auto layout = DecodeDeclaredRecordDescriptor(file.recordDescriptor);
  ASSERT_TRUE(layout.ok()) << layout.error().Describe();
  EXPECT_EQ(layout.value().record_size, record_length);
}

TEST(SystemDeclarationsTest, States) {
  const auto states = MakeStatesDeclaration(Velmarix);
  const FileDeclaration& f = states->file();
  ExpectFile(f, Velmarix, "STATES", kFileCreate | kFileThread, 2);
  // 6 is kKeyOpt with kKeyNocase; the PEOPLE keys expect 7 because kKeyDup adds 1.
  ExpectKeys(f, {{"STA:STATEKEY", 6, {+1}}});
  EXPECT_EQ(f.keys[kStaStateKey]->attributes & kKeyDup, 0u) << "the only unique key";
  // A new declaration comes with its record already cleared, and a cleared STRING(2) is two
  // blanks.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.recordBuffer), 2), "  ");
}

TEST(SystemDeclarationsTest, People) {
  const auto people = MakePeopleDeclaration(Velmarix);
  const FileDeclaration& f = people->file();
  ExpectFile(f, Velmarix, "PEOPLE", kFileCreate | kFileThread, 46);
  ExpectKeys(f, {{"PEO:NAMEKEY", 7, {+2, +3}}, {"PEO:RECORDIDKEY", 7, {+1}}});
  // The key components name the fields they should.
  const RecordLayout layout = DecodeDeclaredRecordDescriptor(f.recordDescriptor).value();
  const KeyDeclaration& name_key = *f.keys[kPeoNameKey];
  // Components count from 1 and the layout's fields from 0: component +2 gives field 2, found at
  // index 1, which is PEO:SURNAME.
  EXPECT_EQ(layout.fields[ComponentField(name_key.components[0]) - 1].Name(), "PEO:SURNAME");
  EXPECT_EQ(layout.fields[ComponentField(name_key.components[1]) - 1].Name(), "PEO:GIVENNAME");
  const KeyDeclaration& id_key = *f.keys[kPeoRecordIdKey];
  EXPECT_EQ(layout.fields[ComponentField(id_key.components[0]) - 1].Name(), "PEO:SYSID");
  // The fresh record: number zero, texts blank.
  const std::string expected = std::string(4, '\0') + std::string(42, ' ');
  // The four zero bytes are the LONG, and the 42 blanks are the strings of 20, 20 and 2, together
  // the 46 bytes of the record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.recordBuffer), 46), expected);
}

TEST(SystemDeclarationsTest, ErrorLog) {
  const auto log = MakeErrorLogDeclaration(TextLine);
  const FileDeclaration& f = log->file();
  ExpectFile(f, TextLine, "QVLError.Log", kFileCreate, 1024);
  // With no keys or memos the arrays themselves are null, so code that walks them has to go by the
  // counts.
  EXPECT_EQ(f.keyCount, 0);
  EXPECT_EQ(f.keys, nullptr);
  EXPECT_EQ(f.memos, nullptr);
}

// Writes into one copy and looks for the change in the other. The keys are checked as well, since
// a copied key still pointing at the template's file would tie the threads together.
TEST(SystemDeclarationsTest, EachThreadCopyOfStatesHasItsOwnRecordAndKey) {
  const auto states = MakeStatesDeclaration(Velmarix);
  const auto first = OwnedDeclaration::CopyForThread(states->file());
  const auto second = OwnedDeclaration::CopyForThread(states->file());
  first->record()[0] = 'A';
  first->record()[1] = 'K';
  EXPECT_EQ(second->record()[0], ' ');
  EXPECT_EQ(first->key(kStaStateKey)->file, &first->file());
  EXPECT_EQ(second->key(kStaStateKey)->file, &second->file());
  EXPECT_EQ(first->file().driverEntry, Velmarix);
}

}  // namespace
}  // namespace kv::filesvc
