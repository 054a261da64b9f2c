/*
 * Runs filter texts through ParseFilter against one shared test record and its field list, and
 * checks either the verdict or the exact error text. Two tables drive most of the work: pairs of
 * text and verdict go through Evaluate, pairs of text and message go through Describe. The single
 * tests cover what a table row cannot express: options, the process-wide collation tables, very
 * large filters, fields decoded from a record descriptor, and a record that is too short. The
 * tables' expected values rest on the contents of TestRecord and TestFields, so a change there
 * means checking the rows here.
 */
#include "engine/build/filter_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/testing/filter_test_record.h"
#include "filesvc/environment/collation_tables.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/record_descriptor.h"
#include "platform/test_names.h"

namespace kv::engine {
namespace {

using testing::TestFields;
using testing::TestRecord;

// Whether text compiles and accepts the test record; fails the test when it
// does not compile.
bool Evaluate(const std::string& text, FilterOptions options = {}) {
  FilterParseResult result = ParseFilter(text, TestFields(), options);
  // Must come before value(), which throws std::bad_variant_access when the result holds an error.
  // ADD_FAILURE has already failed the test, so the false returned here cannot pass as a correct
  // verdict in a row that expects false.
  if (!result.ok()) {
    ADD_FAILURE() << text << ": " << result.error().Describe();
    return false;
  }
  return result.value().Accepts(TestRecord());
}

// Turns both outcomes into a string, so one comparison covers them. A text that compiles although
// an error was expected shows up as "(compiled)" against the expected message.
std::string Describe(const std::string& text) {
  FilterParseResult result = ParseFilter(text, TestFields());
  return result.ok() ? "(compiled)" : result.error().Describe();
}

// One row: a filter text and whether the test record passes it.
struct EvalCase {
  std::string text;
  bool accepted;
};

// googletest finds this by argument-dependent lookup and prints the text in place of the struct's
// raw bytes, so it must stay in the struct's namespace.
void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.text; }

class FilterEvaluationTest : public ::testing::TestWithParam<EvalCase> {};

TEST_P(FilterEvaluationTest, AcceptsAsExpected) {
  EXPECT_EQ(Evaluate(GetParam().text), GetParam().accepted) << GetParam().text;
}

// The precedence rows are chosen so that a wrong grouping changes the verdict. With ID 42 and AGE
// -7, "ID = 42 OR ID = 1 AND AGE = 7" is true OR (false AND false), which is true; grouped from
// the left it would be (true OR false) AND false, the verdict of the parenthesised row after it.
// PEO:TOTAL = 4000000000 lies above 2147483647, so a signed 32-bit reading would fail it. The row
// index ends each test name because googletest requires unique names within a suite.
INSTANTIATE_TEST_SUITE_P(
    FilterCases, FilterEvaluationTest,
    ::testing::Values(
        // Integers of every width and signedness.
        EvalCase{"PEO:ID = 42", true}, EvalCase{"PEO:ID <> 42", false},
        EvalCase{"peo:id = 42", true}, EvalCase{"PEO:ID >= 43", false},
        EvalCase{"PEO:AGE = -7", true}, EvalCase{"PEO:AGE < 0", true},
        EvalCase{"PEO:FLAGS = 200", true}, EvalCase{"PEO:COUNT = 60000", true},
        EvalCase{"PEO:TOTAL = 4000000000", true},
        EvalCase{"PEO:TOTAL > 3999999999.5", true},
        EvalCase{"PEO:ID = +42.0", true},
        // Texts: trailing blanks do not matter, case does.
        EvalCase{"PEO:SURNAME = 'Smith'", true}, EvalCase{"PEO:SURNAME = \"Smith  \"", true},
        EvalCase{"PEO:SURNAME = 'smith'", false}, EvalCase{"PEO:SURNAME < 'Smyth'", true},
        EvalCase{"PEO:SURNAME > 'Smit'", true}, EvalCase{"Surname = 'Smith'", true},
        EvalCase{"PEO:CITY = 'Oslo'", true}, EvalCase{"PEO:CODE = 'Ann'", true},
        EvalCase{"PEO:CODE = 'Annie'", false}, EvalCase{"'it''s' = \"it's\"", true},
        // Decimals, floats, dates.
        EvalCase{"PEO:PRICE = 12.34", true}, EvalCase{"PEO:PRICE > 12.339", true},
        EvalCase{"PEO:PRICE < 12.341", true}, EvalCase{"PEO:PPRICE = -5", true},
        EvalCase{"PEO:RATE = 2.5", true}, EvalCase{"PEO:SRATE > 0.09 AND PEO:SRATE < 0.11", true},
        EvalCase{"PEO:BF4 = 3", true},
        EvalCase{"PEO:BORN = " + std::to_string(testing::kTestBorn), true},
        EvalCase{"PEO:BORN > " + std::to_string(filesvc::PackDate({2024, 2, 28})), true},
        // An unreadable decimal fails every comparison.
        EvalCase{"PEO:BAD = 0", false}, EvalCase{"PEO:BAD <> 0", false},
        EvalCase{"NOT PEO:BAD = 0", true},
        // Fields with fields, literals with literals.
        EvalCase{"PEO:ID > PEO:AGE", true}, EvalCase{"PEO:SURNAME <> PEO:CITY", true},
        EvalCase{"1 = 1.0", true}, EvalCase{"'a' < 'b'", true},
        // NOT binds tightest, then AND, then OR.
        EvalCase{"NOT PEO:ID = 42", false}, EvalCase{"not not PEO:ID = 42", true},
        EvalCase{"NOT PEO:ID = 42 OR PEO:ID = 42", true},
        EvalCase{"PEO:ID = 42 OR PEO:ID = 1 AND PEO:AGE = 7", true},
        EvalCase{"(PEO:ID = 42 OR PEO:ID = 1) AND PEO:AGE = 7", false},
        EvalCase{"NOT (PEO:ID = 42 AND PEO:AGE = -7)", false},
        EvalCase{"PEO:ID=42 and(PEO:AGE<0)", true}),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param.text) + "_" + std::to_string(info.index); });

// The same text is rejected with default options and accepted with nocase, so the option alone
// makes the difference. The 'oSLO' row has lower case where the record has upper case and the
// reverse, which shows that both sides are folded.
TEST(FilterEvaluationTest, IgnoresCaseOnlyWhenAsked) {
  EXPECT_FALSE(Evaluate("PEO:SURNAME = 'SMITH'"));
  EXPECT_TRUE(Evaluate("PEO:SURNAME = 'SMITH'", FilterOptions{true}));
  EXPECT_TRUE(Evaluate("PEO:CITY = 'oSLO'", FilterOptions{true}));
}

// Swapping the weights of 'a' and 'b' reverses their order, which shows that comparisons read the
// installed tables and not plain byte values.
TEST(FilterEvaluationTest, TextsFollowTheCurrentCollation) {
  filesvc::CollationTables saved;
  // The tables are shared by the whole process, so they are saved before the change. The checks
  // below are EXPECT, not ASSERT: a failed ASSERT would return early and leave the swapped tables
  // to later tests.
  filesvc::GetCollationTables(&saved);
  EXPECT_TRUE(Evaluate("'a' < 'b'"));
  filesvc::UpdateCollationTables([](filesvc::CollationTables& t) { std::swap(t.collation['a'], t.collation['b']); });
  EXPECT_FALSE(Evaluate("'a' < 'b'"));
  EXPECT_TRUE(Evaluate("'b' < 'a'"));
  filesvc::SetCollationTables(saved);
}

// Parentheses are limited, but chains of OR and runs of NOT are not. These sizes would expose
// parsing or evaluation that recurses once per operator.
TEST(FilterEvaluationTest, DeepButLegalNestingAndLongChainsEvaluate) {
  // Exactly kMaxFilterNesting levels, the deepest that compiles; the error table holds the case
  // one level deeper.
  std::string nested = std::string(kMaxFilterNesting, '(') + "PEO:ID = 42" +
                       std::string(kMaxFilterNesting, ')');
  EXPECT_TRUE(Evaluate(nested));
  std::string chain = "PEO:ID = 0";
  // 20,000 comparisons in all; the one with i = 42 makes the chain true.
  for (int i = 1; i < 20000; ++i) chain += " OR PEO:ID = " + std::to_string(i);
  EXPECT_TRUE(Evaluate(chain));
  std::string nots;
  // The count is odd, so the negations reduce to a single NOT over a true comparison and the
  // expected verdict is false. An even count would give true.
  for (int i = 0; i < 100001; ++i) nots += "NOT ";
  EXPECT_FALSE(Evaluate(nots + "PEO:ID = 42"));
}

// Encodes a descriptor, decodes it and filters with the resulting fields, so labels, offsets and
// types come from the layout and not from a hand-made list.
TEST(FilterEvaluationTest, FieldsComeFromARecordDescriptor) {
  using filesvc::FieldDeclaration;
  FieldDeclaration id, name;
  id.type = filesvc::TypeNumber(filesvc::DataType::LONG);
  id.label = "TST:ID";
  name.type = filesvc::TypeNumber(filesvc::DataType::STRING);
  name.length = 6;
  name.label = "TST:NAME";
  name.external_name = "FullName";
  std::vector<FieldDeclaration> decls = {id, name};
  // The record length of 10 is the 4-byte LONG plus the 6-byte STRING.
  auto descriptor = filesvc::EncodeRecordDescriptor(10, decls);
  ASSERT_TRUE(descriptor.ok());
  auto layout = filesvc::DecodeRecordDescriptor(descriptor.value().data(), descriptor.value().size());
  ASSERT_TRUE(layout.ok());
  // The second field is named once by its external name and once by its label, both in a filter
  // that must hold as a whole, so either lookup failing breaks the test.
  FilterParseResult filter = ParseFilter("tst:id = 7 AND FULLNAME = 'Jo' AND TST:NAME = 'Jo'",
                                         FilterFieldsOf(layout.value()));
  ASSERT_TRUE(filter.ok()) << filter.error().Describe();
  // Bytes 0 to 3 hold 7 with the low byte first; bytes 4 to 9 hold "Jo" padded with blanks to the
  // field's 6 bytes.
  std::vector<uint8_t> record = {7, 0, 0, 0, 'J', 'o', ' ', ' ', ' ', ' '};
  EXPECT_TRUE(filter.value().Accepts(record));
  record[0] = 8;
  EXPECT_FALSE(filter.value().Accepts(record));
}

// The filter needs 31 bytes, so a record of 30 is one byte short. That is a caller's error and is
// thrown, unlike a fault in the filter text, which comes back as a FilterError.
TEST(FilterEvaluationTest, RecordShorterThanItsFieldsIsAnEngineFault) {
  FilterParseResult filter = ParseFilter("PEO:CITY = 'Oslo'", TestFields());
  ASSERT_TRUE(filter.ok());
  EXPECT_EQ(filter.value().record_bytes_needed(), 31u);
  std::vector<uint8_t> record = TestRecord();
  record.resize(30);
  EXPECT_THROW(filter.value().Accepts(record), EngineFault);
}

// One row: a filter text and the full message expected, column included.
struct ErrorCase {
  std::string text;
  std::string error;
};

// Cut to 80 characters because one row is 100,000 parentheses long.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text.substr(0, 80); }

class FilterErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FilterErrorTest, ReportsTheFirstFault) {
  EXPECT_EQ(Describe(GetParam().text), GetParam().error) << GetParam().text;
}

// Columns count from 1, so a fault at the end of the text is one past its length: "PEO:ID" has 6
// characters and reports column 7. A type mismatch points at the operator, an unclosed text at its
// opening quote, and an out-of-range number at its first digit. 400 nines exceed the largest
// double, about 1.8e308. Both nesting rows stop at column 65, the first parenthesis beyond 64,
// however many follow.
INSTANTIATE_TEST_SUITE_P(
    FilterCases, FilterErrorTest,
    ::testing::Values(
        ErrorCase{"", "column 1: the filter is empty"},
        ErrorCase{"   ", "column 4: the filter is empty"},
        ErrorCase{"PEO:ID", "column 7: expected a comparison operator"},
        ErrorCase{"PEO:ID = ", "column 10: expected a field name, a number or a text"},
        ErrorCase{"PEO:NOPE = 1", "column 1: unknown field 'PEO:NOPE'"},
        ErrorCase{"ID = 1", "column 1: unknown field 'ID'"},
        ErrorCase{"PEO:NOTES = 'x'", "column 1: field 'PEO:NOTES' cannot be compared"},
        ErrorCase{"PEO:LIST = 1", "column 1: field 'PEO:LIST' cannot be compared"},
        ErrorCase{"PEO:ID = 'x'", "column 8: a number cannot be compared with a text"},
        ErrorCase{"PEO:SURNAME = 'Smith", "column 15: text without its closing quote"},
        ErrorCase{"PEO:ID = 4 AND", "column 15: expected a field name, a number or a text"},
        ErrorCase{"(PEO:ID = 4", "column 12: expected ')'"},
        ErrorCase{"PEO:ID = 4)", "column 11: expected AND, OR or the end of the filter"},
        ErrorCase{"PEO:ID = 4 PEO:AGE = 1",
                  "column 12: expected AND, OR or the end of the filter"},
        ErrorCase{"PEO:ID == 4", "column 9: expected a field name, a number or a text"},
        ErrorCase{"PEO:ID != 4", "column 8: unexpected character '!'"},
        ErrorCase{"PEO:ID = 4e5", "column 11: unexpected character 'e' in a number"},
        ErrorCase{"PEO:ID = -x", "column 11: expected a number after the sign"},
        ErrorCase{"PEO:ID = " + std::string(400, '9'), "column 10: number out of range"},
        ErrorCase{"PEO:ID = 4 AND ()", "column 17: expected a field name, a number or a text"},
        ErrorCase{"PEO:ID = 4 \x01", "column 12: unexpected character 0x01"},
        ErrorCase{"NOT", "column 4: expected a field name, a number or a text"},
        ErrorCase{"AND PEO:ID = 1", "column 1: expected a field name, a number or a text"},
        ErrorCase{std::string(kMaxFilterNesting + 1, '(') + "PEO:ID = 1",
                  "column 65: the filter is nested too deeply"},
        ErrorCase{std::string(100000, '('), "column 65: the filter is nested too deeply"}),
    [](const auto& info) { return kv::platform::test_support::TestName(info.param.text) + "_" + std::to_string(info.index); });

}  // namespace
}  // namespace kv::engine
