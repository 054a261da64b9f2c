// RuntimeDeclaration: a declaration made from a stored definition's schema
// stores that same definition when it creates a table, groups, overlays,
// dimensions, decimals, keys and memos included, and then opens the table
// without a mismatch.
#include "tools/vmx/runtime_declaration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/table/key_encoding.h"
#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "tools/vmx/vmx_table.h"

namespace kv::vmx {
namespace {

using filesvc::DataType;
using filesvc::TypeNumber;

// Makes a definition field with the parts each type shares. String types also get an element
// length equal to their size and an empty picture; the first test compares whole definitions, so
// what is set here must match what the driver stores.
engine::DefinitionField Field(DataType type, const char* name, uint16_t offset, uint16_t size,
                              uint16_t number) {
  engine::DefinitionField f;
  f.type = TypeNumber(type);
  f.name = name;
  f.offset = offset;
  f.size = size;
  f.number = number;
  if (filesvc::IsStringType(f.type)) {
    f.element_length = size;
    f.picture = "";
  }
  return f;
}

// The definition in the form the driver writes it: names as labels, empty
// pictures, no external names.
engine::TableDefinition Definition() {
  // The fields fill the record without gaps: ID takes bytes 0 to 3, NAME 4 to 23, CODES 24 to 26
  // and PRICE 27 to 29, which gives the length of 30. A change of one size must be carried into
  // the later offsets and into this length.
  engine::TableDefinition d;
  d.record_length = 30;
  d.fields.push_back(Field(DataType::LONG, "ID", 0, 4, 0));
  // A group takes no room of its own: its 20 bytes are those of FIRST (4 to 13) and LAST (14 to
  // 23).
  d.fields.push_back(Field(DataType::GROUP, "NAME", 4, 20, 1));
  d.fields.push_back(Field(DataType::STRING, "FIRST", 4, 10, 2));
  d.fields.push_back(Field(DataType::STRING, "LAST", 14, 10, 3));
  // WHOLE lies over the same 20 bytes as NAME, so it does not add to the record length.
  engine::DefinitionField whole = Field(DataType::STRING, "WHOLE", 4, 20, 4);
  whole.overlaid = 1;
  d.fields.push_back(whole);
  engine::DefinitionField codes = Field(DataType::BYTE, "CODES", 24, 3, 5);
  // The size given above, 3, is that of the whole array: three elements of one byte.
  codes.element_count = 3;
  d.fields.push_back(codes);
  engine::DefinitionField price = Field(DataType::DECIMAL, "PRICE", 27, 3, 6);
  price.places = 2;
  price.decimal_size = 3;
  d.fields.push_back(price);
  engine::DefinitionKey id;
  id.label = "IDKEY";
  id.attributes = engine::kKeyAttrDup | engine::kKeyAttrOpt;
  id.components = {{0, 0}};
  engine::DefinitionKey name;
  name.label = "NAMEKEY";
  name.attributes = engine::kKeyAttrNocase;
  // Two components, where IDKEY has one, so that their number and order are compared too.
  name.components = {{1, 1}, {6, 0}};
  d.keys = {id, name};
  engine::DefinitionMemo memo;
  memo.label = "NOTE";
  memo.size = 100;
  engine::DefinitionMemo blob;
  blob.label = "PHOTO";
  blob.attributes = engine::kDefinitionMemoBlob;
  d.memos = {memo, blob};
  return d;
}

class RuntimeDeclarationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vmx_decl_XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX in place, so dir_ can be set only after it.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(RuntimeDeclarationTest, StoredDefinitionComesBackUnchanged) {
  const engine::TableDefinition definition = Definition();
  const std::string name = (dir_ / "d").string() + "\\!T";
  std::string problem;
  {
    // The inner block destroys this declaration, and with it the driver's instance, before the
    // table is looked up and declared again.
    auto declaration = RuntimeDeclaration::Make(SchemaOf(definition), name, true, &problem);
    ASSERT_NE(declaration, nullptr) << problem;
    EXPECT_EQ(declaration->record().size(), 30u);
    filesvc::Create(declaration->file());
    ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText() << " " << filesvc::FileErrorCode();
  }
  const TableLookup lookup = LookUpTable(name);
  ASSERT_FALSE(lookup.error.has_value());
  ASSERT_TRUE(lookup.definition.has_value());
  // One comparison covers fields, keys and memos alike; what the driver stored must equal the
  // input in each part.
  EXPECT_EQ(*lookup.definition, definition);

  // And the declaration made from what was stored opens the table.
  auto again = RuntimeDeclaration::Make(SchemaOf(*lookup.definition), name, false, &problem);
  ASSERT_NE(again, nullptr) << problem;
  filesvc::Open(again->file(), 0x40);
  EXPECT_EQ(filesvc::ErrorCode(), 0) << filesvc::FileErrorCode();
  filesvc::Close(again->file());
}

TEST_F(RuntimeDeclarationTest, ColumnsLeaveOutGroupsAndOverlays) {
  std::string problem;
  // No table is created or opened here: the columns come from the declaration alone.
  auto declaration = RuntimeDeclaration::Make(SchemaOf(Definition()), "x", false, &problem);
  ASSERT_NE(declaration, nullptr) << problem;
  std::vector<std::string> names;
  for (const Column& c : ColumnsOf(*declaration)) names.push_back(c.name);
  // NAME and WHOLE are missing because FIRST and LAST already show their bytes. The array gives
  // one column for each element, counted from 1, and the memos follow the fields.
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "FIRST", "LAST", "CODES[1]", "CODES[2]",
                                             "CODES[3]", "PRICE", "NOTE", "PHOTO"}));
}

TEST_F(RuntimeDeclarationTest, AnUnusableRecordIsRefusedWithItsReason) {
  Schema schema;
  SchemaField bad;
  bad.name = "A";
  bad.type = TypeNumber(DataType::DECIMAL);
  bad.length = 2;
  bad.places = 9;  // more places than 3 digits
  schema.fields.push_back(bad);
  std::string problem;
  EXPECT_EQ(RuntimeDeclaration::Make(schema, "x", true, &problem), nullptr);
  // Only this phrase is looked for, so the message may add details around it.
  EXPECT_NE(problem.find("the fields make no valid record"), std::string::npos) << problem;
}

}  // namespace
}  // namespace kv::vmx
