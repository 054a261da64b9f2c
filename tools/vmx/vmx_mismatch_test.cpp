// vmx import with a schema that differs from the table's stored definition:
// error 47 with the driver's coded text, then a plain sentence naming the
// item and what the schema and the table say of it.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/vmx/vmx_test_util.h"

namespace kv::vmx {
namespace {

// Each case creates a table from kSchema, changes one piece of that text and imports with the
// result, which must be refused with exit status 2, a fixed two-line message and an unchanged
// table file. A Mismatch supplies the piece to change and the parts of the message that vary, and
// one test body runs them all. The cases find their piece by searching this text, so a change of
// spacing or of a number here has to be carried over to them.
constexpr char kSchema[] = R"({
  "fields": [
    {"name": "ID", "type": "LONG"},
    {"name": "NAME", "type": "STRING", "size": 12},
    {"name": "PRICE", "type": "DECIMAL", "size": 4, "places": 2},
    {"name": "PAIR", "type": "BYTE", "dim": 2}
  ],
  "keys": [
    {"name": "IDKEY", "components": ["+ID"], "attributes": ["PRIMARY"]},
    {"name": "NAMEKEY", "components": ["+NAME", "-ID"], "attributes": ["DUP", "NOCASE"]}
  ],
  "memos": [{"name": "NOTE", "size": 100}, {"name": "RAW", "size": 16, "binary": true}]
})";

struct Mismatch {
  // Becomes the last part of the googletest name, so it has to be unique among the cases and free
  // of spaces and punctuation.
  const char* name;
  const char* from;  // a text of kSchema
  const char* to;    // what the importing schema has instead
  const char* code;  // the file error code text
  const char* sentence;
};

// VmxTest brings its own test base, so only the parameter interface is added; TestWithParam would
// bring a second one.
class VmxMismatchTest : public testing::VmxTest, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(VmxMismatchTest, CodedTextThenAPlainSentence) {
  const Mismatch& m = GetParam();
  const std::string schema = (dir_ / "s.json").string();
  // The temporary stream is closed at the end of the statement, so the file is complete before Run
  // reads it.
  std::ofstream(schema) << kSchema;
  const std::string table = (dir_ / "t").string();
  ASSERT_EQ(Run({"create", table, "--schema", schema}).status, 0);
  std::string other = kSchema;
  // Only the first occurrence is replaced, so a case whose text occurs twice has to quote enough
  // around it to hit the right one.
  const size_t at = other.find(m.from);
  ASSERT_NE(at, std::string::npos) << m.from;
  other.replace(at, std::string(m.from).size(), m.to);
  const std::string changed = (dir_ / "other.json").string();
  std::ofstream(changed) << other;
  const std::string csv = (dir_ / "in.csv").string();
  std::ofstream(csv) << "ID\n1\n";
  // Taken after the create and before the import, so that the comparison at the end covers the
  // import alone.
  const std::string before = testing::ReadText(table + ".VMX");
  const auto result = Run({"import", table, "--schema", changed, "--csv", csv});
  EXPECT_EQ(result.status, 2);
  // The whole of the error output is compared, so a note in parentheses or an extra line would
  // fail the case too.
  EXPECT_EQ(result.err, std::string("vmx: error 47: Invalid Record Declaration (file error ") +
                            m.code + ": Component does not match physical file structure)\n" +
                            "vmx: " + m.sentence + "\n");
  EXPECT_EQ(testing::ReadText(table + ".VMX"), before);
}

// FieldCount puts X in second place, which also shifts NAME and the fields after it, yet the count
// is what gets reported. ComponentField keeps the minus sign and ComponentDirection keeps ID, so
// each differs in one property only.
INSTANTIATE_TEST_SUITE_P(
    Items, VmxMismatchTest,
    ::testing::Values(
        Mismatch{"FieldType", "\"ID\", \"type\": \"LONG\"", "\"ID\", \"type\": \"ULONG\"",
                 "FIELD : 1 : TYPE : D00001",
                 "Field 1 (ID) is a ULONG in the schema but a LONG in the table."},
        Mismatch{"FieldSize", "\"size\": 12", "\"size\": 13", "FIELD : 2 : SIZE : D00001",
                 "Field 2 (NAME) is 13 bytes long in the schema but 12 bytes in the table."},
        Mismatch{"FieldElements", "\"dim\": 2", "\"dim\": 3", "FIELD : 4 : DIM : D00001",
                 "Field 4 (PAIR) has 3 elements in the schema but 2 elements in the table."},
        Mismatch{"DecimalPlaces", "\"places\": 2", "\"places\": 1", "FIELD : 3 : PLACES : D00001",
                 "Field 3 (PRICE) has 1 decimal place in the schema but 2 decimal places in the "
                 "table."},
        Mismatch{"FieldCount", "{\"name\": \"ID\", \"type\": \"LONG\"},",
                 "{\"name\": \"ID\", \"type\": \"LONG\"}, {\"name\": \"X\", \"type\": \"BYTE\"},",
                 "FILE : 0 : FIELDS : D00001", "The schema declares 5 fields, the table has 4."},
        Mismatch{"MemoSize", "\"size\": 100", "\"size\": 200", "MEMO/BLOB : 1 : SIZE : D00001",
                 "Memo 1 (NOTE) holds 200 bytes in the schema but 100 bytes in the table."},
        Mismatch{"MemoBinary", "\"binary\": true", "\"binary\": false",
                 "MEMO/BLOB : 2 : BINARY : D00001",
                 "Memo 2 (RAW) is text in the schema but binary in the table."},
        Mismatch{"KeyAttributes", "[\"DUP\", \"NOCASE\"]", "[\"DUP\"]",
                 "KEY : 2 : ATTRIBUTE : D00001",
                 "Key 2 (NAMEKEY) has DUP in the schema but DUP NOCASE in the table."},
        Mismatch{"KeyComponents", "[\"+NAME\", \"-ID\"]", "[\"+NAME\"]", "KEY : 2 : FIELDS : D00001",
                 "Key 2 (NAMEKEY) has 1 component in the schema but 2 components in the table."},
        Mismatch{"ComponentField", "[\"+NAME\", \"-ID\"]", "[\"+NAME\", \"-PRICE\"]",
                 "COMPONENT : 2002 : FIELD : D00001",
                 "Component 2 of key 2 (NAMEKEY) is on field PRICE in the schema but on field ID "
                 "in the table."},
        Mismatch{"ComponentDirection", "[\"+NAME\", \"-ID\"]", "[\"+NAME\", \"+ID\"]",
                 "COMPONENT : 2002 : ASCENDING : D00001",
                 "Component 2 of key 2 (NAMEKEY) is ascending in the schema but descending in the "
                 "table."}),
    [](const ::testing::TestParamInfo<Mismatch>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::vmx
