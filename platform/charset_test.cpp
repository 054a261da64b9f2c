/*
 * Checks the conversions between the two code pages, those to and from UTF-8, and the emulated
 * comparison and case rules. Tables of known bytes pin single results, and loops over the whole
 * byte range check the general rules: round trips, control characters, and an order without
 * contradictions. The functions under test keep no changing state, so the tests do not depend on
 * each other or on their order.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace kv::platform {
namespace {

// Characters present in both code pages, with their Unicode numbers.
struct Shared {
  char32_t unicode;
  uint8_t ansi;
  uint8_t oem;
};

// In each row the two bytes differ, so a conversion that left its input unchanged would fail on
// every one of them.
constexpr Shared kShared[] = {
    {0x00E9, 0xE9, 0x82},  // é
    {0x00C4, 0xC4, 0x8E},  // Ä
    {0x00DC, 0xDC, 0x9A},  // Ü
    {0x00F1, 0xF1, 0xA4},  // ñ
    {0x00DF, 0xDF, 0xE1},  // ß
    {0x00FF, 0xFF, 0x98},  // ÿ
    {0x00A3, 0xA3, 0x9C},  // £
    {0x00BD, 0xBD, 0xAB},  // ½
    {0x00B5, 0xB5, 0xE6},  // µ
    {0x00A0, 0xA0, 0xFF},  // no-break space
    {0x0192, 0x83, 0x9F},  // ƒ
    {0x00BF, 0xBF, 0xA8},  // ¿
    {0x00B0, 0xB0, 0xF8},  // °
    {0x00B7, 0xB7, 0xFA},  // ·
};

TEST(CharsetTest, SharedCharactersConvertBothWays) {
  for (const Shared& s : kShared) {
    SCOPED_TRACE(static_cast<int>(s.ansi));
    EXPECT_EQ(Windows1252ToUnicode(s.ansi), s.unicode);
    EXPECT_EQ(AnsiToOemChar(s.ansi), s.oem);
    EXPECT_EQ(OemToAnsiChar(s.oem), s.ansi);
  }
}

TEST(CharsetTest, AsciiIsUnchangedBothWays) {
  for (int c = 0; c < 128; ++c) {
    EXPECT_EQ(AnsiToOemChar(static_cast<uint8_t>(c)), c);
    EXPECT_EQ(OemToAnsiChar(static_cast<uint8_t>(c)), c);
  }
}

// Code page 437 has 54 characters above 127 that Windows-1252 also has
// (0x80-0x9D, 0x9F, 0xA0-0xA8, 0xAA-0xAF, ß µ ± ÷ ° · ² and the no-break
// space); exactly those survive a round trip through the other set.
TEST(CharsetTest, RoundTripHoldsForExactlyTheSharedCharacters) {
  // The counts must agree, since each shared character pairs one high byte of either page. 0xE9 ->
  // 0x82 -> 0xE9 counts; 0xC0 -> 'A' -> 'A' does not, and neither does 0x95 -> 0xF9 -> 0xB7,
  // although its best fit is itself a high byte.
  int oem_round_trips = 0;
  int ansi_round_trips = 0;
  for (int c = 128; c < 256; ++c) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (AnsiToOemChar(OemToAnsiChar(b)) == b) ++oem_round_trips;
    if (OemToAnsiChar(AnsiToOemChar(b)) == b) ++ansi_round_trips;
  }
  EXPECT_EQ(oem_round_trips, 54);
  EXPECT_EQ(ansi_round_trips, 54);
}

TEST(CharsetTest, AccentedLettersWithoutCounterpartLoseTheirAccent) {
  const std::pair<uint8_t, char> cases[] = {
      {0xC0, 'A'}, {0xC3, 'A'}, {0xCA, 'E'}, {0xD5, 'O'},
      {0x8A, 'S'}, {0x9E, 'z'}, {0xFD, 'y'}, {0xE3, 'a'},
  };
  for (const auto& [ansi, oem] : cases) {
    // The cast makes a failure print the byte's number instead of a raw character.
    EXPECT_EQ(AnsiToOemChar(ansi), static_cast<uint8_t>(oem)) << static_cast<int>(ansi);
  }
}

TEST(CharsetTest, ConversionNeverCreatesOrRemovesControlCharacters) {
  const auto is_control = [](uint8_t c) { return c < 0x20 || c == 0x7F; };
  for (int c = 0; c < 256; ++c) {
    const uint8_t b = static_cast<uint8_t>(c);
    EXPECT_EQ(is_control(AnsiToOemChar(b)), is_control(b)) << c;
    EXPECT_EQ(is_control(OemToAnsiChar(b)), is_control(b)) << c;
  }
}

TEST(CharsetTest, BufferAndTextConversionsAgreeWithCharacters) {
  // Covers both kinds of mapping: 0xE9 and 0xC4 have exact counterparts (0x82 and 0x8E), while
  // 0x80 has only the best fit 'E'. Converting back below therefore restores the accented letters
  // but leaves 'E' where 0x80 stood.
  std::string text = "Caf\xE9 \x80 \xC4rger";
  std::string converted = AnsiToOem(text);
  ASSERT_EQ(converted.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(converted[i]),
              AnsiToOemChar(static_cast<uint8_t>(text[i])));
  }
  EXPECT_EQ(OemToAnsi(std::string("\x82t\x82", 3)), "\xE9t\xE9");
  OemToAnsi(reinterpret_cast<uint8_t*>(converted.data()), converted.size());
  EXPECT_EQ(converted, "Caf\xE9 E \xC4rger");
}

TEST(CharsetTest, Windows1252ToUtf8) {
  // The rows cover one, two and three output bytes. 0x80 is U+20AC and needs three; the undefined
  // 0x81 becomes U+0081 and needs two. The zero byte is built with an explicit length, because a
  // literal would end at it and give an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"Abc", "Abc"},
      {"\xE9", "\xC3\xA9"},
      {"\x80", "\xE2\x82\xAC"},
      {"\x9F", "\xC5\xB8"},
      {"\x81", "\xC2\x81"},
      {"\x9D", "\xC2\x9D"},
      {"\xFF", "\xC3\xBF"},
      {std::string(1, '\0'), std::string(1, '\0')},
  };
  for (const auto& [ansi, utf8] : cases) EXPECT_EQ(Windows1252ToUtf8(ansi), utf8);
}

TEST(CharsetTest, EveryWindows1252ByteSurvivesUtf8) {
  std::string all(256, '\0');
  // Fills the string with each byte value once, the undefined ones included; they survive because
  // each has its own C1 code point.
  std::iota(all.begin(), all.end(), '\0');
  EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
}

TEST(CharsetTest, Utf8ToWindows1252ReplacesWhatItCannotRepresent) {
  // The number of question marks shows how far the decoder advanced. A well-formed character
  // missing from the code page is consumed whole and gives one. A malformed sequence advances by a
  // single byte, and its continuation bytes then fail one by one: ED A0 80 gives three.
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE2\x80\x94", "\x97"},          // em dash
      {"\xC2\x80", "?"},                 // U+0080: 0x80 is the euro sign
      {"\xF0\x9F\x98\x80", "?"},         // outside the code page
      {"\xC3", "?"},                     // truncated
      {"\xE2\x82", "??"},                // truncated
      {"\xC0\xAF", "??"},                // overlong
      {"\xED\xA0\x80", "???"},           // surrogate
      {"\xF4\x90\x80\x80", "????"},      // above U+10FFFF
      {"a\x80z", "a?z"},                 // stray continuation byte
  };
  for (const auto& [utf8, ansi] : cases) {
    EXPECT_EQ(Utf8ToWindows1252(utf8), ansi) << utf8;
  }
}

// Only the sign of a comparison is specified, so the symmetry check must not depend on its
// magnitude.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(SystemCompareCharsTest, IsAConsistentOrder) {
  std::vector<int> chars(256);
  std::iota(chars.begin(), chars.end(), 0);
  for (int a : chars) {
    EXPECT_EQ(SystemCompareChars(static_cast<uint8_t>(a), static_cast<uint8_t>(a)), 0);
    for (int b : chars) {
      ASSERT_EQ(Sign(SystemCompareChars(a, b)), -Sign(SystemCompareChars(b, a))) << a << " " << b;
    }
  }
  // Sorting and then comparing each element with all later ones, not just its neighbour, exposes a
  // cycle such as a < b < c < a. Equal results are allowed, since the ignorable characters tie.
  std::stable_sort(chars.begin(), chars.end(),
                   [](int a, int b) { return SystemCompareChars(a, b) < 0; });
  for (size_t i = 0; i < chars.size(); ++i) {
    for (size_t j = i + 1; j < chars.size(); ++j) {
      ASSERT_LE(SystemCompareChars(chars[i], chars[j]), 0) << chars[i] << " " << chars[j];
    }
  }
}

// The pairs cross the borders between groups and also test the order inside a letter: 'A' comes
// before 0xE1, so both plain forms precede the accented ones, and 0xE1 comes before 0xC1, lower
// case first.
TEST(SystemCompareCharsTest, LinguisticOrder) {
  // Each pair: the first sorts before the second.
  const std::pair<uint8_t, uint8_t> before[] = {
      {0x01, ' '},  {' ', '!'},   {'!', '0'},   {'$', '0'},   {0x80, '0'},
      {'0', '1'},   {'9', 'a'},   {'a', 'A'},   {'A', 0xE1},  {0xE1, 0xC1},
      {0xC4, 'b'},  {'e', 0xE9},  {0xE9, 'f'},  {'s', 0xDF},  {0xDF, 't'},
      {'o', 0x9C},  {0x9F, 'z'},  {'z', 0xFE},  {'Z', 0x8E},  {0x8E, 0xFE},
      {'1', 0xB9},  {0xB9, '2'},
  };
  for (const auto& [a, b] : before) {
    EXPECT_LT(SystemCompareChars(a, b), 0) << static_cast<int>(a) << " " << static_cast<int>(b);
  }
}

TEST(SystemCompareCharsTest, OnlyIgnorableCharactersCompareEqual) {
  // Restates the set by hand instead of deriving it from the comparison, so a character wrongly
  // placed in or left out of the group is noticed.
  const auto ignorable = [](int c) {
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F ||
           c == 0x90 || c == 0x9D || c == 0xAD;
  };
  for (int a = 0; a < 256; ++a) {
    // Starts past a, because a character equals itself whether it is ignorable or not.
    for (int b = a + 1; b < 256; ++b) {
      const bool equal = SystemCompareChars(a, b) == 0;
      ASSERT_EQ(equal, ignorable(a) && ignorable(b)) << a << " " << b;
    }
  }
}

// The distance to the lower-case form varies: 0x20 for A-Z and 0xC0-0xDE, 0x10 for 0x8A, 0x8C and
// 0x8E, and 0x60 for 0x9F.
TEST(SystemCaseTest, UpperCaseLettersAndTheirLowerCase) {
  const std::pair<uint8_t, uint8_t> pairs[] = {
      {'A', 'a'},   {'Z', 'z'},   {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E},
      {0x9F, 0xFF}, {0xC0, 0xE0}, {0xC9, 0xE9}, {0xD6, 0xF6}, {0xD8, 0xF8},
      {0xDE, 0xFE},
  };
  for (const auto& [upper, lower] : pairs) {
    EXPECT_TRUE(SystemIsUpper(upper)) << static_cast<int>(upper);
    EXPECT_FALSE(SystemIsUpper(lower)) << static_cast<int>(lower);
    EXPECT_EQ(SystemToLower(upper), lower);
    EXPECT_EQ(SystemToLower(lower), lower);
  }
  // Near misses: 0xD7 is a sign lying inside the upper-case range, 0xDF sits just past its end,
  // and 0x83 is a letter form without an upper-case partner here.
  for (uint8_t other : {uint8_t{0xD7}, uint8_t{0xDF}, uint8_t{'1'}, uint8_t{0x83}}) {
    EXPECT_FALSE(SystemIsUpper(other));
    EXPECT_EQ(SystemToLower(other), other);
  }
  int uppers = 0;
  for (int c = 0; c < 256; ++c) uppers += SystemIsUpper(static_cast<uint8_t>(c));
  // A-Z, the four letters below 0xA0, and the 31 bytes 0xC0-0xDE less 0xD7.
  EXPECT_EQ(uppers, 26 + 4 + 30);
}

// For the same letter, the lower-case form sorts just before the upper-case.
TEST(SystemCaseTest, LowerCaseSortsRightBeforeItsUpperCase) {
  for (int c = 0; c < 256; ++c) {
    const uint8_t upper = static_cast<uint8_t>(c);
    if (!SystemIsUpper(upper)) continue;
    const uint8_t lower = SystemToLower(upper);
    EXPECT_LT(SystemCompareChars(lower, upper), 0) << c;
    for (int x = 0; x < 256; ++x) {
      // x also takes the value of both forms themselves; the strict comparisons rule those out,
      // since a character compares equal to itself.
      EXPECT_FALSE(SystemCompareChars(lower, x) < 0 && SystemCompareChars(x, upper) < 0)
          << x << " sorts between the two forms of " << c;
    }
  }
}

}  // namespace
}  // namespace kv::platform
