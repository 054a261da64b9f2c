// CSV: fields written by CsvLine read back the same, whatever they hold;
// rows know the line they start on; malformed text names its line.
#include "tools/vmx/csv.h"

#include <gtest/gtest.h>

namespace kv::vmx {
namespace {

std::vector<CsvRow> Rows(const std::string& text) {
  auto read = ReadCsv(text);
  EXPECT_TRUE(std::holds_alternative<std::vector<CsvRow>>(read)) << text;
  if (!std::holds_alternative<std::vector<CsvRow>>(read)) return {};
  return std::get<std::vector<CsvRow>>(read);
}

TEST(CsvTest, WrittenFieldsReadBackTheSame) {
  const std::vector<std::string> fields = {"", "plain", "a,b", "say \"hi\"", "two\nlines",
                                           " lead", "trail ", "cr\r\nlf"};
  const std::vector<CsvRow> rows = Rows(CsvLine(fields) + CsvLine({"x"}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fields, fields);
  EXPECT_EQ(rows[0].line, 1);
  EXPECT_EQ(rows[1].line, 4);  // after the two line breaks inside row 1
  EXPECT_EQ(rows[1].fields, std::vector<std::string>{"x"});
}

TEST(CsvTest, QuotingOnlyWhereNeeded) {
  EXPECT_EQ(CsvLine({"a", "b c", "d,e", "f\"g", ""}), "a,b c,\"d,e\",\"f\"\"g\",\n");
}

TEST(CsvTest, LineEndsAndEmptyLines) {
  const std::vector<CsvRow> rows = Rows("a,b\r\n\r\nc,d");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows[1].fields, std::vector<std::string>{""});  // an empty line is one empty field
  EXPECT_EQ(rows[2].fields, (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(rows[2].line, 3);
  EXPECT_TRUE(Rows("").empty());
}

TEST(CsvTest, MalformedTextNamesItsLine) {
  const struct {
    const char* text;
    int line;
    const char* message;
  } cases[] = {{"a\n\"open\n", 2, "a quoted field is not closed"},
               {"a\nb,\"q\"x\n", 2, "text after the closing quote of field 2"},
               {"a\n\nb\"c\n", 3, "a quote inside unquoted field 1"}};
  for (const auto& c : cases) {
    auto read = ReadCsv(c.text);
    ASSERT_TRUE(std::holds_alternative<CsvError>(read)) << c.text;
    EXPECT_EQ(std::get<CsvError>(read).line, c.line) << c.text;
    EXPECT_EQ(std::get<CsvError>(read).message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace kv::vmx
