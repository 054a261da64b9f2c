#include "filesvc/declarations/declarations.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::filesvc {
namespace {

struct TextCase {
  const char* text;
  int32_t length;
  std::string expected;
};

TEST(DeclaredTextTest, CommonTextRule) {
  static const char kPrefixed[] = "\x03" "abcdef";
  static const char kZeroPadded[] = "AB\0\0\0\0";
  const TextCase cases[] = {
      {"QVLError.Log", 12, "QVLError.Log"},
      {"STATES      ", 12, "STATES"},     // a 12-character fixed text with trailing blanks
      {"  lead  ", 8, "  lead"},           // only trailing blanks go
      {"ABCDEF", 3, "ABC"},                // fixed length stops early
      {"    ", 4, ""},
      {"anything", 0, ""},                 // length 0: none
      {"null terminated", kTextNullTerminated, "null terminated"},
      {"kept  ", kTextNullTerminated, "kept  "},
      {kPrefixed, kTextLengthPrefixed, "abc"},
      {"\0abc", kTextLengthPrefixed, ""},
      {kZeroPadded, 6, "AB"},
      {"text", -3, ""},                    // not a text form
      {nullptr, 5, ""},
      {nullptr, kTextNullTerminated, ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(DeclaredText(c.text, c.length), c.expected)
        << '"' << (c.text ? c.text : "(null)") << "\" " << c.length;
  }
}

TEST(KeyComponentTest, SignGivesTheDirection) {
  EXPECT_EQ(ComponentField(-3), 3u);
  EXPECT_TRUE(ComponentDescending(-3));
  EXPECT_EQ(ComponentField(2), 2u);
  EXPECT_FALSE(ComponentDescending(2));
  EXPECT_EQ(ComponentField(INT32_MIN), 0x80000000u);
}

}  // namespace
}  // namespace kv::filesvc
