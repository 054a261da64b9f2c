/*
 * Checks the code names and the class predicates of the operation codes against fixed
 * expectations, including numbers that have no name.
 */
#include "filesvc/operations/operation_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::filesvc {
namespace {

TEST(OperationCodesTest, NamesAsTraceLinesPrintThem) {
  const std::pair<int32_t, std::string> cases[] = {
      {0, "(0)"},          {1, "ADD"},           {14, "EOF"},         {45, "SETkeykey"},
      {68, "NULL"},        {71, "SET_PROPERTY"}, {87, "Internal87"},  {100, "Internal100"},
      {101, "(101)"},      {102, "FREESTATE"},   {104, "DESTROY"},    {105, ""},
      {108, ""},           {-1, ""},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(OperationName(code), name) << code;
}

TEST(OperationCodesTest, Classes) {
  int keys = 0;
  int strings = 0;
  int twoStrings = 0;
  int bypass = 0;
  // The range starts below the first code and ends past the last, 108, so a predicate that accepts
  // 0, 109 or 110 by mistake changes its total. Each predicate adds 0 or 1 per code, which makes
  // the totals the sizes of the lists.
  for (int32_t code = 0; code <= 110; ++code) {
    keys += IsKeyOperation(code);
    strings += HasStringResult(code);
    twoStrings += StringArgumentCount(code) == 2;
    bypass += BypassesCallbacks(code);
  }
  EXPECT_EQ(keys, 19);
  EXPECT_EQ(strings, 8);
  EXPECT_EQ(twoStrings, 4);
  EXPECT_EQ(bypass, 7);
  EXPECT_TRUE(IsKeyOperation(kOpSETkeykeyptr));
  EXPECT_FALSE(IsKeyOperation(kOpSETfile));
  EXPECT_TRUE(HasStringResult(kOpGETNULLS));
  EXPECT_EQ(StringArgumentCount(kOpSET_PROPERTY), 2);
  EXPECT_EQ(StringArgumentCount(kOpRESETkey), 1);
  EXPECT_TRUE(BypassesCallbacks(kOpCOUNTRECORDS));
}

}  // namespace
}  // namespace kv::filesvc
