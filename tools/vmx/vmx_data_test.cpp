// vmx create, import, dump and build through the real program: a schema and
// a CSV file round-trip exactly, dumps follow record and key order, bad input
// is refused with its line and field and changes nothing, refused rows are
// reported and the import goes on. Every file a test leaves passes the real
// `vmx check`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include "engine/store/faults.h"
#include "engine/tx/transactional_file.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/table_store.h"
#include "tools/vmx/vmx_test_util.h"
#include "platform/test_names.h"

namespace kv::vmx {
namespace {

using testing::SplitLines;

// The table most tests here use: 15 fields, 2 keys and 3 memos, the counts CreateItems expects in
// the output of create. PAIR is one field but gives two CSV columns. ID has a unique key, which
// the duplicate rows run into, and NAME's size of 12 is looked up as text by the test that imports
// with another record, so a change here reaches those tests as well as kHeader and kRows.
constexpr char kSchema[] = R"({
  "fields": [
    {"name": "ID", "type": "LONG"},
    {"name": "NAME", "type": "STRING", "size": 12},
    {"name": "PRICE", "type": "DECIMAL", "size": 4, "places": 2},
    {"name": "DAY", "type": "DATE"},
    {"name": "AT", "type": "TIME"},
    {"name": "RATE", "type": "REAL"},
    {"name": "SMALL", "type": "SREAL"},
    {"name": "COUNT", "type": "USHORT"},
    {"name": "DELTA", "type": "SHORT"},
    {"name": "BIG", "type": "ULONG"},
    {"name": "FLAG", "type": "BYTE"},
    {"name": "CODE", "type": "CSTRING", "size": 5},
    {"name": "TAG", "type": "PSTRING", "size": 5},
    {"name": "PACKED", "type": "DECIMAL", "size": 3, "places": 1},
    {"name": "PAIR", "type": "BYTE", "dim": 2}
  ],
  "keys": [
    {"name": "IDKEY", "components": ["+ID"], "attributes": ["PRIMARY"]},
    {"name": "NAMEKEY", "components": ["+NAME", "-ID"], "attributes": ["DUP", "NOCASE", "OPT"]}
  ],
  "memos": [
    {"name": "NOTE", "size": 600},
    {"name": "RAW", "size": 16, "binary": true},
    {"name": "PIC", "blob": true}
  ]
}
)";

// The 19 columns in dump order: the fields as the schema lists them, with one column for each
// element of PAIR, then the memos. Dumps are compared with this text byte for byte. Its closing
// line break lets kRows follow directly, and alone it is the whole dump of a table without
// records.
constexpr char kHeader[] =
    "ID,NAME,PRICE,DAY,AT,RATE,SMALL,COUNT,DELTA,BIG,FLAG,CODE,TAG,PACKED,PAIR[1],PAIR[2],NOTE,"
    "RAW,PIC\n";

// Values as dump writes them: empty dates and times, quoted texts, a memo
// over two lines, hexadecimal binary memos and blobs.
const std::string kRows =
    "7,Zoë,1234.50,2024-02-29,13:05:00.25,0.25,1.5,65535,-2,4000000000,255,ab,xy,-12.5,1,2,"
    "\"hello, \"\"world\"\"\",00FF10,0102030405\n"
    "-3,adam,-0.07,,,-1.5,-0.75,0,0,0,0,,,0.0,0,0,,,\n"
    "12,BOLT,0.00,1999-12-31,00:00:01.00,10000000000,0,1,32767,1,1,c,p,99.9,9,8,"
    "\"two\nlines\",AB,\n"
    "0,bolt,-99999.99,2000-01-01,23:59:59.99,-0.0025,100,2,-32768,7,2,,zz,-99.9,0,0,x,,FF\n";

// Tests call CreateItems first, then Import, then run vmx on the table argument that CreateItems
// returned. The steps share the directory dir_ and the schema path in schema_.
class VmxDataTest : public testing::VmxTest {
 protected:
  // Adds a last check to each test of this fixture, so a command that printed the right text but
  // left an inconsistent file still fails its test.
  void TearDown() override {
    // Whatever a test leaves behind is consistent for the real vmx check.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      // The comparison is exact: schemas and CSV files are passed over, and so would be a table
      // file whose extension is in lower case.
      if (entry.path().extension() != ".VMX") continue;
      const auto result = Run({"check", entry.path().string()});
      // An EXPECT, so that one bad file stops neither the check of the others nor the base class's
      // TearDown below.
      EXPECT_EQ(result.status, 0) << entry.path() << "\n" << result.out << result.err;
    }
    // Comes last, because the loop above still needs the fixture's directory and its Run.
    testing::VmxTest::TearDown();
  }

  // Writes text as it stands, replacing a file of the same name, and returns the full path for use
  // as an argument. Binary mode keeps line breaks and non-ASCII bytes unchanged. The stream is a
  // temporary that closes at the end of its statement, so the file is complete before vmx reads
  // it.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A table ITEMS of t.VMX made from kSchema; the FILE argument naming it.
  std::string CreateItems() {
    // Import passes this path on, so a test that does not call CreateItems has to set schema_
    // itself before it imports.
    schema_ = Write("items.json", kSchema);
    // The argument is the file path, a backslash with an exclamation mark, and the table name.
    // Here the file has no extension and the name is in lower case, yet create must report t.VMX
    // and ITEMS.
    const std::string table = (dir_ / "t").string() + "\\!items";
    const auto created = Run({"create", table, "--schema", schema_});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err, "");
    // PAIR counts as one field here although it fills two columns, hence 15 and not 16.
    EXPECT_EQ(created.out, "created table ITEMS in " + (dir_ / "t.VMX").string() +
                               ": 15 fields, 2 keys, 3 memos\n");
    return table;
  }

  // Runs import with the schema in schema_ and returns the result unchecked, so that tests of
  // refused input can use it too. The CSV text goes to in.csv each time, replacing that of an
  // earlier call, and error messages name that path. Options in extra follow the fixed arguments.
  testing::RunResult Import(const std::string& table, const std::string& csv,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"import", table, "--schema", schema_, "--csv",
                                     Write("in.csv", csv)};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  // Path of the schema file that Import passes; empty until CreateItems or the test itself sets
  // it.
  std::string schema_;
};

// kRows is already in the form dump writes, so import followed by dump has to return the same
// bytes. Its four rows include the largest USHORT, 65535, the smallest SHORT, -32768, and a PRICE
// that fills all seven digits, -99999.99.
TEST_F(VmxDataTest, SchemaAndCsvRoundTripThroughCreateImportAndDump) {
  const std::string table = CreateItems();
  const auto imported = Import(table, kHeader + kRows);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "added 4 of 4 records\n");
  const auto dumped = Run({"dump", table});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  // Without --key the records come in the order they were added, which is why the rows can be
  // compared unsorted.
  EXPECT_EQ(dumped.out, kHeader + kRows);
}

// The first import uses --stream and the second does not, so equal dumps also show that both ways
// of importing store the same records.
TEST_F(VmxDataTest, DumpedCsvImportsIntoAnotherTableUnchanged) {
  const std::string table = CreateItems();
  ASSERT_EQ(Import(table, kHeader + kRows, {"--stream"}).status, 0);
  const std::string first = Run({"dump", table}).out;
  const std::string copy = (dir_ / "t").string() + "\\!copy";
  ASSERT_EQ(Run({"create", copy, "--schema", schema_}).status, 0);
  ASSERT_EQ(Import(copy, first).status, 0);
  EXPECT_EQ(Run({"dump", copy}).out, first);
  // The second table joins the first in t.VMX instead of replacing the file. The listing gives
  // COPY before ITEMS, although ITEMS was created first.
  EXPECT_EQ(SplitLines(Run({"tables", (dir_ / "t.VMX").string()}).out),
            (std::vector<std::string>{"COPY", "ITEMS"}));
}

// A one-column table whose blank record dumps as an empty line, read back
// from standard input.
TEST_F(VmxDataTest, BlankRecordsOfOneColumnSurviveTheRoundTrip) {
  // Uses a sample instead of CreateItems, so the schema is written by hand below to match the
  // sample's single column and its key.
  const std::string sample = CopySample("pending.vmx");
  const auto first = Run({"dump", sample});
  ASSERT_EQ(first.status, 0) << first.err;
  // Two line breaks in a row are an empty line, which is how a record with a blank only column
  // looks. Without such a record the test would pass and prove nothing about blank lines.
  ASSERT_NE(first.out.find("\n\n"), std::string::npos) << "the sample has a blank state";
  schema_ = Write("states.json",
                  R"({"fields": [{"name": "STA:STATE", "type": "STRING", "size": 2}],
                      "keys": [{"name": "STA:STATEKEY", "components": ["+STA:STATE"],
                                "attributes": ["OPT", "NOCASE"]}]})");
  // Names a file only, with no table part, and the same argument then serves create, import and
  // dump.
  const std::string copy = (dir_ / "copy").string();
  ASSERT_EQ(Run({"create", copy, "--schema", schema_}).status, 0);
  // There is no --csv here: Run's second argument is the file that vmx gets as standard input.
  const auto imported = Run({"import", copy, "--schema", schema_}, Write("in.csv", first.out));
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Run({"dump", copy}).out, first.out);
  // Compares the order by key as well. The key is named in lower case for the copy and in upper
  // case for the sample, so the lookup must ignore case.
  EXPECT_EQ(Run({"dump", copy, "--key", "sta:statekey"}).out,
            Run({"dump", sample, "--key", "STA:STATEKEY"}).out);
}

// The IDs in record order are 7, -3, 12 and 0, with the names Zoë, adam, BOLT and bolt. By NAMEKEY
// adam comes first, then the two bolts, which are equal without case and so go by descending ID,
// 12 before 0, and Zoë last.
TEST_F(VmxDataTest, DumpFollowsAKeyForwardAndBackward) {
  const std::string table = CreateItems();
  ASSERT_EQ(Import(table, kHeader + kRows).status, 0);
  // Puts the command and the table before the given options and returns the ID of each row as JSON
  // text, so the number -3 becomes "-3". JSON spares the test from splitting CSV, where one memo
  // holds a line break.
  auto ids = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"dump", table});
    const auto result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> out;
    for (const auto& row : nlohmann::json::parse(result.out)) out.push_back(row["ID"].dump());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ids({"--format", "json"}), (V{"7", "-3", "12", "0"}));
  EXPECT_EQ(ids({"--format", "json", "--key", "idkey"}), (V{"-3", "0", "7", "12"}));
  // The exact reverse of the order above, as no two records share an ID.
  EXPECT_EQ(ids({"--format", "json", "--key", "IDKEY", "--reverse"}), (V{"12", "7", "0", "-3"}));
  // NOCASE names, equal names by descending ID.
  EXPECT_EQ(ids({"--format", "json", "--key", "NAMEKEY"}), (V{"-3", "12", "0", "7"}));
}

// Which JSON type a column gets depends on its field type: LONG, ULONG and REAL become numbers,
// while decimals, dates, strings and text memos become texts.
TEST_F(VmxDataTest, JsonHasNumbersForNumbersAndTextsForTheRest) {
  const std::string table = CreateItems();
  ASSERT_EQ(Import(table, kHeader + kRows).status, 0);
  const auto result = Run({"dump", table, "--format", "json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json rows = nlohmann::json::parse(result.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["ID"], 7);
  // Above the largest signed 32-bit number, 2147483647, so reading the field as signed would show
  // here.
  EXPECT_EQ(rows[0]["BIG"], 4000000000u);
  EXPECT_EQ(rows[0]["RATE"], 0.25);
  // A decimal stays a text, which keeps its closing zero; as a JSON number it would be 1234.5.
  EXPECT_EQ(rows[0]["PRICE"], "1234.50");
  EXPECT_EQ(rows[0]["NAME"], "Zoë");
  EXPECT_EQ(rows[0]["NOTE"], "hello, \"world\"");
  EXPECT_EQ(rows[2]["NOTE"], "two\nlines");
  // An empty date is an empty text, not null and not a missing member.
  EXPECT_EQ(rows[1]["DAY"], "");
}

// Unlike unreadable input, which stops the whole import, a row that the table refuses is reported
// and passed over. The CSV names only two of the columns, and the rows are added without the
// others.
TEST_F(VmxDataTest, RefusedRowsAreReportedAndTheOthersAdded) {
  const std::string table = CreateItems();
  // Rows 2 and 4 repeat the unique ID of row 1.
  const auto result = Import(table, std::string("ID,NAME\n1,a\n1,b\n2,c\n1,d\n"));
  EXPECT_EQ(result.status, 1);
  // Each names the key and the value it repeats; row 2 repeats the row
  // added just before it.
  EXPECT_EQ(result.err, "row 2: duplicate in key IDKEY: 1 (error 40: Creates Duplicate Key)\n"
                        "row 4: duplicate in key IDKEY: 1 (error 40: Creates Duplicate Key)\n");
  EXPECT_EQ(result.out, "added 2 of 4 records\n");
  // The header and the records with ID 1 and 2.
  EXPECT_EQ(SplitLines(Run({"dump", table}).out).size(), 3u);
}

// One CSV text that import must refuse as a whole, and the message it must give.
struct BadCsv {
  // Becomes the end of the test's name, so it has to be unique in the list and made of characters
  // that GoogleTest accepts.
  const char* name;
  const char* csv;
  // Only the part after the path of in.csv; the test adds the program name, the path and the line
  // break.
  const char* message;
};

// Joins the table fixture with GoogleTest's parameters, so each case starts by creating its own
// empty ITEMS.
class VmxBadCsvTest : public VmxDataTest, public ::testing::WithParamInterface<BadCsv> {};

// Nothing is added when any row cannot be read; the message names the line
// and the field.
TEST_P(VmxBadCsvTest, RefusedWithLineAndFieldAndNothingAdded) {
  const std::string table = CreateItems();
  const auto result = Import(table, GetParam().csv);
  EXPECT_EQ(result.status, 2);
  const std::string expected = "vmx: " + (dir_ / "in.csv").string() + ": " + GetParam().message + "\n";
  EXPECT_EQ(result.err, expected);
  EXPECT_EQ(Run({"dump", table}).out, kHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Csv, VmxBadCsvTest,
    ::testing::Values(
        BadCsv{"NotANumber", "ID,NAME\n1,a\nx2,b\n", "line 3, field ID: \"x2\": not a whole number"},
        BadCsv{"TooLong", "ID,NAME\n1,abcdefghijklm\n",
               "line 2, field NAME: \"abcdefghijklm\": longer than the field (12 characters)"},
        BadCsv{"OutOfRange", "ID,COUNT\n1,65536\n",
               "line 2, field COUNT: \"65536\": out of range (0 to 65535)"},
        BadCsv{"BadDate", "ID,DAY\n1,2024-13-01\n", "line 2, field DAY: \"2024-13-01\": not a valid date"},
        BadCsv{"NoLeapDay", "ID,DAY\n1,2024-02-29\n2,2023-02-29\n",
               "line 3, field DAY: \"2023-02-29\": not a valid date (month 2 of 2023 has 28 days)"},
        BadCsv{"NoSuchDay", "ID,DAY\n1,2024-04-31\n",
               "line 2, field DAY: \"2024-04-31\": not a valid date (month 4 of 2024 has 30 days)"},
        BadCsv{"MisspeltInfinity", "ID,RATE\n1,inf\n2,Infinity\n",
               "line 3, field RATE: \"Infinity\": not a number"},
        BadCsv{"TooManyPlaces", "ID,PRICE\n1,1.234\n",
               "line 2, field PRICE: \"1.234\": not a decimal that fits 7 digits with 2 places"},
        BadCsv{"NotInWindows1252", "ID,NAME\n1,\xe2\x82\xac\xe2\x88\x9e\n",
               "line 2, field NAME: \"\xe2\x82\xac\xe2\x88\x9e\": has a character that Windows-1252 lacks"},
        BadCsv{"BadHex", "ID,RAW\n1,0G\n", "line 2, field RAW: \"0G\": must be pairs of hexadecimal digits"},
        BadCsv{"MemoTooLong", "ID,RAW\n1,000102030405060708090A0B0C0D0E0F10\n",
               "line 2, field RAW: \"000102030405060708090A0B0C0D0E0F10\": is longer than the memo (16 bytes)"},
        BadCsv{"UnknownColumn", "ID,COLOUR\n1,red\n", "line 1: field \"COLOUR\" is not a column of the table"},
        BadCsv{"ColumnTwice", "ID,id\n1,2\n", "line 1: field \"id\" is named twice"},
        BadCsv{"FieldCount", "ID,NAME\n1,a\n2\n", "line 3: 1 fields, but the header names 2"},
        BadCsv{"OpenQuote", "ID,NAME\n1,\"a\n2,b\n", "line 2: a quoted field is not closed"}),
    [](const ::testing::TestParamInfo<BadCsv>& info) { return std::string(info.param.name); });

// One schema text that create must refuse, with the message expected after the schema's path.
struct BadSchema {
  const char* name;
  // The line breaks inside the text matter, since the message must name the line at fault.
  const char* schema;
  const char* message;
};

// Takes Write and the directory from the table fixture but never calls CreateItems, so no table
// file exists before create runs.
class VmxBadSchemaTest : public VmxDataTest, public ::testing::WithParamInterface<BadSchema> {};

TEST_P(VmxBadSchemaTest, RefusedWithLineAndNoFileMade) {
  const std::string path = Write("bad.json", GetParam().schema);
  const auto result = Run({"create", (dir_ / "x").string(), "--schema", path});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "vmx: " + path + ": " + GetParam().message + "\n");
  // The argument was x without an extension, and create would make x.VMX. Its absence shows that
  // the schema is refused before any file is made.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.VMX"));
}

INSTANTIATE_TEST_SUITE_P(
    Schemas, VmxBadSchemaTest,
    ::testing::Values(
        BadSchema{"UnknownType", "{\n \"fields\": [\n  {\"name\": \"A\", \"type\": \"LONG\"},\n"
                                 "  {\"name\": \"B\", \"type\": \"STRNG\", \"size\": 3}\n ]\n}\n",
                  "line 4: field 2 (B): unknown type \"STRNG\""},
        BadSchema{"PackedDecimal", "{\"fields\": [\n {\"name\": \"P\", \"type\": \"PDECIMAL\", \"size\": 3}]}",
                  "line 2: field 1 (P): unknown type \"PDECIMAL\""},
        BadSchema{"Bfloat8", "{\"fields\": [\n {\"name\": \"F\", \"type\": \"BFLOAT8\"}]}",
                  "line 2: field 1 (F): unknown type \"BFLOAT8\""},
        BadSchema{"StringWithoutSize", "{\"fields\": [\n {\"name\": \"A\", \"type\": \"STRING\"}]}",
                  "line 2: field 1 (A): a STRING needs a \"size\""},
        BadSchema{"UnknownMember", "{\"fields\": [\n {\"name\": \"A\", \"type\": \"LONG\",\n"
                                   "  \"sise\": 4}]}",
                  "line 3: field 1 (A): unknown member \"sise\""},
        BadSchema{"ComponentOnNoField",
                  "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"}],\n \"keys\": [\n"
                  "  {\"name\": \"K\",\n   \"components\": [\"+B\"]}]}",
                  "line 4: key 1 (K): no field \"B\""},
        BadSchema{"ComponentWithoutDirection",
                  "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"}],\n \"keys\": [\n"
                  "  {\"name\": \"K\", \"components\": [\"A\"]}]}",
                  "line 3: key 1 (K): component \"A\" must be a field name after + or -"},
        BadSchema{"UnknownAttribute",
                  "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"}],\n \"keys\": [\n"
                  "  {\"name\": \"K\", \"components\": [\"+A\"], \"attributes\": [\"UNIQUE\"]}]}",
                  "line 3: key 1 (K): unknown attribute \"UNIQUE\""},
        BadSchema{"MemoTooLarge", "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"}],\n"
                                  " \"memos\": [{\"name\": \"M\", \"size\": 64001}]}",
                  "line 2: memo 1 (M): must be a whole number from 1 to 64000"},
        BadSchema{"NameTwice", "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"},\n"
                               " {\"name\": \"A\", \"type\": \"BYTE\"}]}",
                  "line 2: the name \"A\" is used twice"},
        BadSchema{"Syntax", "{\"fields\": [\n {\"name\": \"A\", \"type\": \"LONG\",}\n]}",
                  "line 2: syntax error while parsing object key - unexpected '}'; expected string literal"},
        BadSchema{"NoFields", "{\"keys\": []}", "line 1: the schema has no \"fields\" list"},
        // The table's columns are matched without case: A and a cannot both
        // come back from a dump; neither can a field and a memo named so.
        BadSchema{"NamesDifferingInCase",
                  "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"},\n"
                  " {\"name\": \"a\", \"type\": \"BYTE\"}]}",
                  "line 2: the name \"a\" is used twice: \"A\" differs only in case, and names "
                  "are not case-sensitive"},
        BadSchema{"MemoNamedLikeAField",
                  "{\"fields\": [{\"name\": \"Note\", \"type\": \"LONG\"}],\n"
                  " \"memos\": [\n {\"name\": \"NOTE\", \"size\": 10}]}",
                  "line 3: the name \"NOTE\" is used twice: \"Note\" differs only in case, and "
                  "names are not case-sensitive"},
        BadSchema{"KeyNamesDifferingInCase",
                  "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"}],\n \"keys\": [\n"
                  "  {\"name\": \"K\", \"components\": [\"+A\"]},\n"
                  "  {\"name\": \"k\", \"components\": [\"-A\"]}]}",
                  "line 4: the key name \"k\" is used twice"},
        // JSON would keep the last of two equal members without a word.
        BadSchema{"MemberTwice",
                  "{\"fields\": [\n {\"name\": \"A\", \"type\": \"LONG\",\n"
                  "  \"type\": \"STRING\", \"size\": 4}]}",
                  "line 3: the member \"type\" is given twice in one object"},
        BadSchema{"FieldsTwice",
                  "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"}],\n"
                  " \"fields\": []}",
                  "line 2: the member \"fields\" is given twice in one object"},
        BadSchema{"NestedTooDeep",
                  "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\"}],\n \"keys\": [{\"name\": "
                  "\"K\",\n  \"components\": [[\"+A\"]]}]}",
                  "line 3: nested deeper than a schema goes (4 levels of objects and lists)"},
        BadSchema{"LongMemberName",
                  "{\"fields\": [{\"name\": \"A\", \"type\": \"LONG\",\n"
                  "  \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\": 1}]}",
                  "line 2: unknown member \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" (40 characters)"}),
    [](const ::testing::TestParamInfo<BadSchema>& info) { return std::string(info.param.name); });

// A document of nothing but nested brackets (400 000 of them) is refused at
// the first level too deep, its line named, without parsing the rest.
TEST_F(VmxDataTest, DeeplyNestedDocumentIsRefusedAtOnce) {
  const std::string path = Write("deep.json", "{\"fields\":\n" + std::string(400000, '['));
  const auto result = Run({"create", (dir_ / "x").string(), "--schema", path});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "vmx: " + path +
                            ": line 2: nested deeper than a schema goes (4 levels of objects and "
                            "lists)\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.VMX"));
}

// The schema must match the stored record, not just the columns that the CSV uses: the CSV names
// only ID, yet a different size for NAME refuses the import.
TEST_F(VmxDataTest, ImportWithAnotherRecordGives47AndChangesNothing) {
  const std::string table = CreateItems();
  ASSERT_EQ(Import(table, kHeader + kRows).status, 0);
  // Kept as raw bytes, so that the comparison at the end covers the whole file and not only the
  // records a dump shows.
  const std::string before = testing::ReadText(dir_ / "t.VMX");
  std::string other = kSchema;
  // Finds the first size of 12 in kSchema, which is NAME's, and puts 13 in its place; the 10 is
  // the length of the text replaced. If kSchema no longer held that text, find would return npos
  // and replace would throw.
  other.replace(other.find("\"size\": 12"), 10, "\"size\": 13");
  const std::string path = Write("other.json", other);
  // Calls Run directly, because the Import helper would pass the matching schema from schema_.
  const auto result = Run({"import", table, "--schema", path, "--csv", Write("in.csv", "ID\n99\n")});
  EXPECT_EQ(result.status, 2);
  // Two lines are expected: the driver's error with its file error, then an explanation that names
  // the field and both sizes.
  EXPECT_EQ(result.err, "vmx: error 47: Invalid Record Declaration (file error "
                        "FIELD : 2 : SIZE : D00001: Component does not match physical file structure)\n"
                        "vmx: Field 2 (NAME) is 13 bytes long in the schema but 12 bytes in the table.\n");
  EXPECT_EQ(testing::ReadText(dir_ / "t.VMX"), before);
}

// Runs the same create twice over a filled table, first without --replace and then with it, so the
// refusal has records to lose.
TEST_F(VmxDataTest, CreateKeepsAnExistingTableUnlessReplacing) {
  const std::string table = CreateItems();
  ASSERT_EQ(Import(table, kHeader + kRows).status, 0);
  const auto again = Run({"create", table, "--schema", schema_});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "vmx: the table ITEMS exists in " + (dir_ / "t.VMX").string() +
                           "; --replace replaces it, dropping its records\n");
  EXPECT_EQ(again.out, "");
  // Dumping again after the refusal shows that the records are still there.
  EXPECT_EQ(SplitLines(Run({"dump", table}).out).size(), 6u);  // header, 4 rows, a memo line
  const auto replaced = Run({"create", table, "--schema", schema_, "--replace"});
  ASSERT_EQ(replaced.status, 0);
  // The same counts as for a new table, but with the verb "replaced", since the table stood there
  // before the call.
  EXPECT_EQ(replaced.out, "replaced table ITEMS in " + (dir_ / "t.VMX").string() +
                              ": 15 fields, 2 keys, 3 memos\n");
  // The records are gone while the columns remain.
  EXPECT_EQ(Run({"dump", table}).out, kHeader);
}

// A wrong name gives status 2 and a message that lists the names that do exist, tables for one and
// keys for the other.
TEST_F(VmxDataTest, UnknownTableAndKeyAreErrors) {
  const std::string table = CreateItems();
  const auto no_table = Run({"dump", (dir_ / "t").string() + "\\!other"});
  EXPECT_EQ(no_table.status, 2);
  // The table was asked for as other but is reported as OTHER, whereas the unknown key below is
  // quoted as it was typed.
  EXPECT_EQ(no_table.err, "vmx: error 2: File Not Found (" + (dir_ / "t.VMX").string() +
                             " has no table OTHER; its tables: ITEMS)\n");
  // Import says the same before it reads anything.
  const auto into = Import((dir_ / "t").string() + "\\!other", "ID\n1\n");
  EXPECT_EQ(into.status, 2);
  // The CSV given to import is a good one, so the missing table is the only thing to report, in
  // the same words as for dump.
  EXPECT_EQ(into.err, no_table.err);
  const auto no_key = Run({"dump", table, "--key", "PRICEKEY"});
  EXPECT_EQ(no_key.status, 2);
  EXPECT_EQ(no_key.err, "vmx: the table has no key \"PRICEKEY\" (keys: IDKEY, NAMEKEY)\n");
}

// With --append the records are stored without their key entries. Until a build adds these,
// reading by key and reading in record order give different results.
TEST_F(VmxDataTest, AppendedRowsReachTheKeysWithBuild) {
  const std::string table = CreateItems();
  ASSERT_EQ(Import(table, kHeader + kRows, {"--append"}).status, 0);
  // The keys wait for a build: their entries are missing, which check accepts.
  EXPECT_EQ(Run({"check", (dir_ / "t.VMX").string()}).status, 0);
  // Only the header: the walk along the key finds no entries, although four records are stored.
  EXPECT_EQ(SplitLines(Run({"dump", table, "--key", "IDKEY"}).out).size(), 1u);
  const auto built = Run({"build", table});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out, "built every key\n");
  EXPECT_EQ(built.err, "");  // no progress bar away from a terminal
  const auto by_id = Run({"dump", table, "--key", "IDKEY", "--format", "json"});
  // Counted in JSON, since the memo with a line break would make the CSV lines one more than the
  // records.
  EXPECT_EQ(nlohmann::json::parse(by_id.out).size(), 4u);
  // Builds a single key, named in lower case, and the output repeats the name as it was typed.
  const auto one = Run({"build", table, "--key", "namekey", "--full"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "built key namekey\n");
}

// On a terminal the build runs step by step and draws its progress; `script`
// gives vmx a terminal.
TEST_F(VmxDataTest, BuildOnATerminalDrawsAProgressBar) {
  // Not every system has this program, so its absence skips the test instead of failing it.
  if (!std::filesystem::exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script";
  const std::string table = CreateItems();
  ASSERT_EQ(Import(table, kHeader + kRows, {"--append"}).status, 0);
  const std::string transcript = (dir_ / "terminal.txt").string();
  // The command passes through two shells. The outer one sees it in double quotes, which leave the
  // backslash before the exclamation mark alone, and the one that script starts sees each path in
  // single quotes. With -e script returns the status of vmx, -q drops its own messages, and
  // /dev/null takes the copy it would write to a file; the output is caught by the redirection
  // instead.
  const std::string command = "/usr/bin/script -qec \"'" + std::string(VMX_PATH) + "' build '" +
                              table + "'\" /dev/null >'" + transcript + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string shown = testing::ReadText(transcript);
  // Looks for the full bar of 40 marks inside the transcript, which may also hold earlier states
  // of the bar and the control characters that redraw it.
  EXPECT_NE(shown.find("[" + std::string(40, '#') + "] 100%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("built every key"), std::string::npos) << shown;
  // A full bar alone does not show that the key was filled, so the records are read back through
  // it.
  const auto by_id = Run({"dump", table, "--key", "IDKEY", "--format", "json"});
  EXPECT_EQ(nlohmann::json::parse(by_id.out).size(), 4u);
}

// One change to a stored table definition and the complete error output that both dump and build
// must then give.
struct DefinitionDamage {
  const char* name;
  size_t offset;  // of the u16 changed in the first definition block
  uint16_t value;
  // A std::string and not a const char* like the other cases' messages, because one of the texts
  // is put together at run time from an engine constant.
  std::string error;
};

// Adds to the table fixture a way to damage a definition through the engine's own classes, which
// no vmx command used here offers.
class VmxDefinitionTest : public VmxDataTest,
                          public ::testing::WithParamInterface<DefinitionDamage> {
 protected:
  // Changes the u16 at `offset` of the stored definition of table ITEMS.
  void ChangeDefinition(size_t offset, uint16_t value) {
    // An ASSERT that fails in this function leaves only the function, not the test that called it.
    engine::TransactionalFile raw;
    ASSERT_EQ(raw.Open((dir_ / "t.VMX").string(), engine::kShareDenyNone | 2, ""), 0);
    engine::RecordTree tree(&raw);
    const auto table = engine::FindTableNumber(tree, "ITEMS");
    // The name is given in upper case, as create reports it, and not as items, which was the
    // argument.
    ASSERT_TRUE(table.has_value());
    const auto key = engine::DefinitionBlockKey(*table, 0);
    engine::TreeRecord* block = tree.FindExact(engine::KeyView(key));
    ASSERT_NE(block, nullptr);
    // Copies the key and then the data into one run of bytes, the form that TreeRecord::Make takes
    // together with the key's length. The copy is made before the old record is deleted, since
    // block must not be used after that.
    std::vector<uint8_t> bytes(key.begin(), key.end());
    bytes.insert(bytes.end(), block->data().begin(), block->data().end());
    // offset counts from the start of the data, so the key's length is added. The low byte goes
    // first: the value 3 at offset 0 makes the first two data bytes 03 00.
    bytes[key.size() + offset] = static_cast<uint8_t>(value);
    bytes[key.size() + offset + 1] = static_cast<uint8_t>(value >> 8);
    // The new record has the same key as the old one, so the old one is removed before the insert.
    tree.Delete(block);
    tree.Insert(engine::TreeRecord::Make(bytes, key.size()));
    // The vmx runs that follow are separate processes and read the file, so the change has to be
    // committed before this function returns.
    ASSERT_EQ(raw.Commit(), 0);
  }
};

// A definition vmx cannot read is the driver's error: 47 "VERSION" for a
// newer one, 90 for one that describes no record. The file stays as it was.
TEST_P(VmxDefinitionTest, DumpAndBuildReportTheDefinition) {
  const std::string table = CreateItems();
  ChangeDefinition(GetParam().offset, GetParam().value);
  // Taken after the damage, so that the comparison at the end shows what dump and build did to the
  // file, not what ChangeDefinition did.
  const std::string before = testing::ReadText(dir_ / "t.VMX");
  // Both commands have to read the definition first and must fail with the same text; the command
  // added to each check tells which one did not.
  for (const char* command : {"dump", "build"}) {
    const auto result = Run({command, table});
    EXPECT_EQ(result.status, 2) << command;
    EXPECT_EQ(result.err, GetParam().error) << command;
  }
  EXPECT_EQ(testing::ReadText(dir_ / "t.VMX"), before);
  std::filesystem::remove(dir_ / "t.VMX");  // damaged on purpose: not for the final check
}

// Both changes go to the start of the block, at offsets 0 and 2. The number in the second message
// comes from the engine's constant, so the test follows if that constant changes.
INSTANTIATE_TEST_SUITE_P(
    Definitions, VmxDefinitionTest,
    ::testing::Values(
        DefinitionDamage{"NewerVersion", 0, 3,
                         "vmx: error 47: Invalid Record Declaration (file error VERSION: You are "
                         "attempting to open a newer Velmarix file format than the driver "
                         "supports)\n"},
        DefinitionDamage{"FieldsOutsideTheRecord", 2, 1,
                         "vmx: error 90: File System Error (file error " +
                             std::to_string(engine::kFaultDefinitionUnreadable) +
                             ": Possible data corruption in file) (definition of table ITEMS: item 0 at byte 10: field "
                         "outside the record)\n"}),
    [](const ::testing::TestParamInfo<DefinitionDamage>& info) { return std::string(info.param.name); });

// Names one table of a sample file and the list of its expected records; a file with two tables
// has two entries.
struct SampleTable {
  const char* file;
  const char* table;
  const char* list;  // the .tsv with the table's records, one a line
};

// Derives from VmxTest and not from VmxDataTest, so there is no ITEMS table and no vmx check when
// the test ends.
class VmxDumpSampleTest : public testing::VmxTest,
                          public ::testing::WithParamInterface<SampleTable> {};

// The dump of a sample written by an independent implementation gives the
// listed values, field by field (the lists leave memos out; no sample value
// holds a comma or a quote, so the CSV splits at its commas).
TEST_P(VmxDumpSampleTest, DumpGivesTheListedRecords) {
  const std::string path = CopySample(GetParam().file);
  const auto result = Run({"dump", path + "\\!" + GetParam().table});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> rows = SplitLines(result.out);
  ASSERT_FALSE(rows.empty());
  // The lists hold records only, so without this each row would be compared with the one before
  // it.
  rows.erase(rows.begin());  // the header
  const std::vector<std::string> listed =
      SplitLines(testing::ReadText(testing::kSampleDir + GetParam().list));
  // An ASSERT, because the loop uses the same index for both lists. It also needs each record to
  // be one line of the dump, so a memo with a line break would show up here.
  ASSERT_EQ(rows.size(), listed.size()) << result.out;
  for (size_t r = 0; r < rows.size(); ++r) {
    // The list decides how many columns are compared: a line with two tabs has three fields, and
    // columns of the dump after the third, such as memos, are not looked at.
    const size_t fields = std::count(listed[r].begin(), listed[r].end(), '\t') + 1;
    std::string line;
    size_t at = 0;
    for (size_t f = 0; f < fields; ++f) {
      const size_t comma = rows[r].find(',', at);
      // Turns the row's commas into tabs. In the last column find returns npos, and the length
      // npos minus at is still large enough for substr to take the rest of the row.
      line += (f == 0 ? "" : "\t") + rows[r].substr(at, comma - at);
      // At the end of the row at becomes its size, where substr gives an empty text instead of
      // throwing. A row with too few columns then fails the comparison below.
      at = comma == std::string::npos ? rows[r].size() : comma + 1;
    }
    // An EXPECT, so all records that differ are shown in one run, counted from 1.
    EXPECT_EQ(line, listed[r]) << "record " << r + 1;
  }
}

// The test name is made from both the file and the table, because two_tables.vmx appears twice and
// names must be unique. TestName is applied since the joined text has a dot and a space, which
// GoogleTest does not accept in a name.
INSTANTIATE_TEST_SUITE_P(
    Samples, VmxDumpSampleTest,
    ::testing::Values(SampleTable{"states.vmx", "UNNAMED", "states.UNNAMED.tsv"},
                      SampleTable{"pending.vmx", "UNNAMED", "pending.UNNAMED.tsv"},
                      SampleTable{"people.vmx", "UNNAMED", "people.UNNAMED.tsv"},
                      SampleTable{"deep.vmx", "UNNAMED", "deep.UNNAMED.tsv"},
                      SampleTable{"plain.vmx", "RANDOM", "plain.RANDOM.tsv"},
                      SampleTable{"two_tables.vmx", "ITEMS", "two_tables.ITEMS.tsv"},
                      SampleTable{"two_tables.vmx", "ORDERS", "two_tables.ORDERS.tsv"},
                      SampleTable{"collation.vmx", "WORDS", "collation.WORDS.tsv"},
                      SampleTable{"oem.vmx", "CITIES", "oem.CITIES.tsv"},
                      SampleTable{"memo.vmx", "NOTES", "memo.NOTES.tsv"}),
    [](const auto& info) { return kv::platform::test_support::TestName(std::string(info.param.file) + " " + info.param.table); });

}  // namespace
}  // namespace kv::vmx
