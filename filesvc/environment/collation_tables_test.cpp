/*
 * Checks the block layout, key building, comparisons, case conversion and table replacement of the
 * collation tables. The ToKeyForm tests pass tables of their own and leave the process-wide ones
 * alone; tests that go through the current tables use the fixture ProcessTablesTest, which saves
 * and restores them around each test. SwappedWithDigraph supplies changes that are easy to trace
 * by hand: a and b exchange their weights, and ß expands to s s.
 */
#include "filesvc/environment/collation_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/charset.h"

namespace kv::filesvc {
namespace {

std::string KeyForm(std::string part, const CollationTables& tables, bool nocase,
                    bool oem = false) {
  ToKeyForm(reinterpret_cast<uint8_t*>(part.data()), part.size(), tables, nocase, oem);
  return part;
}

std::string Weights(const std::string& text, const std::array<uint8_t, 256>& table) {
  std::string out;
  for (char c : text) out.push_back(static_cast<char>(table[static_cast<uint8_t>(c)]));
  return out;
}

// Tables with b and a swapped and the digraph ß -> s s.
CollationTables SwappedWithDigraph() {
  CollationTables t = InitialCollationTables();
  std::swap(t.collation['a'], t.collation['b']);
  t.digraphs[0] = {0xDF, 's', 's', 0};
  t.oemDigraphs[0] = {0xE1, 's', 's', 0};
  return t;
}

// Tests that change the process-wide tables put the previous ones back.
class ProcessTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { GetCollationTables(&saved_); }
  // TearDown runs after a failed expectation too, so changed tables do not reach the next test.
  void TearDown() override { SetCollationTables(saved_); }

 private:
  CollationTables saved_;
};

TEST(CollationTablesTest, BlockLayoutIsTheStoredFormat) {
  EXPECT_EQ(offsetof(CollationTables, collation), 0u);
  EXPECT_EQ(offsetof(CollationTables, oemCollation), 256u);
  EXPECT_EQ(offsetof(CollationTables, caseTable), 512u);
  EXPECT_EQ(offsetof(CollationTables, classTable), 768u);
  EXPECT_EQ(offsetof(CollationTables, digraphs), 1024u);
  EXPECT_EQ(offsetof(CollationTables, oemDigraphs), 1088u);

  CollationTables t = SwappedWithDigraph();
  uint8_t block[kCollationTablesSize];
  std::memcpy(block, &t, sizeof block);
  // The collation starts the block, so the byte at index 'a' is the weight of a, which the swap
  // made 98.
  EXPECT_EQ(block[size_t{'a'}], 'b');
  EXPECT_EQ(block[1024], 0xDF);
  EXPECT_EQ(block[1088], 0xE1);
}

TEST(CollationTablesTest, InitialContents) {
  const CollationTables t = InitialCollationTables();
  for (int c = 0; c < 256; ++c) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    EXPECT_EQ(t.collation[c], c);
    EXPECT_EQ(t.oemCollation[c], c);
    EXPECT_EQ(t.caseTable[c], upper ? c + 32 : lower ? c - 32 : 0) << c;
    EXPECT_EQ(t.classTable[c], upper ? 1 : lower ? 2 : digit ? 4 : 0) << c;
  }
  EXPECT_FALSE(HasDigraphs(t.digraphs));
  EXPECT_FALSE(HasDigraphs(t.oemDigraphs));
}

// With no environment file a NOCASE part is stored in lower case, so Ebb
// sorts before Tarrow by byte order and TARROW meets tarrow.
TEST(ToKeyFormTest, NoCaseStoresLowerCase) {
  const CollationTables t = InitialCollationTables();
  EXPECT_EQ(KeyForm("Tarrow", t, true), "tarrow");
  EXPECT_EQ(KeyForm("Ebb", t, true), "ebb");
  EXPECT_LT(KeyForm("Ebb", t, true), KeyForm("Tarrow", t, true));
  EXPECT_EQ(KeyForm("TARROW", t, true), KeyForm("tarrow", t, true));
  EXPECT_EQ(KeyForm("Tarrow", t, false), "Tarrow");
  EXPECT_LT(KeyForm("Tarrow", t, false), KeyForm("ebb", t, false));
}

TEST(ToKeyFormTest, ReplacesEachCharacterByItsWeight) {
  CollationTables t = InitialCollationTables();
  std::swap(t.collation['a'], t.collation['b']);
  EXPECT_EQ(KeyForm("abc", t, false), "bac");
  EXPECT_LT(KeyForm("b", t, false), KeyForm("a", t, false));
}

TEST(ToKeyFormTest, DigraphExpandsAndIsCutToThePartLength) {
  const CollationTables t = SwappedWithDigraph();
  // The part has four characters: M, a, ß and a blank. ß takes two places, so the blank falls off
  // the end.
  const std::string expected = Weights("Mass", t.collation);
  EXPECT_EQ(KeyForm("Ma\xDF ", t, false), expected);
  EXPECT_EQ(KeyForm("\xDF\xDF", t, false), Weights("ss", t.collation));
  EXPECT_EQ(KeyForm("\xDF", t, false), Weights("s", t.collation));
}

TEST(ToKeyFormTest, NoCaseComesBeforeTheDigraphs) {
  CollationTables t = SwappedWithDigraph();
  t.caseTable[0xC6] = 0xE6;
  t.classTable[0xC6] = kClassUpper;
  t.caseTable[0xE6] = 0xC6;
  t.classTable[0xE6] = kClassLower;
  t.digraphs[1] = {0xE6, 'a', 'e', 0};  // æ
  // 0xC6 folds to 0xE6, which expands to a e; x and one blank still fit into the four characters.
  // In the reverse order 0xC6 would match no digraph and stay a single character.
  EXPECT_EQ(KeyForm("\xC6x  ", t, true), Weights("aex ", t.collation));
}

TEST(ToKeyFormTest, OemConvertsThenUsesTheOemWeights) {
  CollationTables t = SwappedWithDigraph();
  t.oemCollation[0x82] = 'e' + 1;  // OEM é right after e
  t.oemCollation['f'] = 0x82;
  // The five characters é, a, b, ß and blank expand to é a b s s, cut to five. é becomes OEM 0x82
  // and weighs 102, one more than e. Here a and b keep their own weights, because the swap is in
  // the ANSI collation alone.
  std::string expected = {static_cast<char>('e' + 1), 'a', 'b', 0x73, 0x73};
  // The literal is split because a and b are hexadecimal digits and would otherwise extend the
  // escape before them.
  EXPECT_EQ(KeyForm("\xE9" "ab\xDF ", t, false, true), expected);
  // Characters that the OEM set lacks take their best fit there first.
  EXPECT_EQ(KeyForm("\xC0", t, false, true),
            std::string(1, static_cast<char>(t.oemCollation[platform::AnsiToOemChar(0xC0)])));
}

TEST(ToKeyFormTest, BrokenCaseEntryLeavesTheCharacter) {
  CollationTables t = InitialCollationTables();
  t.classTable[0xC0] = kClassUpper;  // claims a counterpart it does not have
  // Folding to the counterpart 0 would store the weight of character 0; the part has to keep 0xC0
  // instead.
  EXPECT_EQ(KeyForm("\xC0", t, true), "\xC0");
}

TEST_F(ProcessTablesTest, CompareTextIgnoresTrailingBlanks) {
  SetCollationTables(InitialCollationTables());
  EXPECT_EQ(CompareText("AB", 2, "AB  ", 4), 0);
  EXPECT_EQ(CompareText("AB  ", 4, "AB", 2), 0);
  EXPECT_EQ(CompareText("", 0, "   ", 3), 0);
  // The third position is a blank on both sides; the fourth compares padding with C: 32 - 67 =
  // -35.
  EXPECT_LT(CompareText("AB", 2, "AB C", 4), 0);
  EXPECT_GT(CompareText("ab", 2, "AB", 2), 0);
  EXPECT_EQ(CompareText("ABC", 2, "ABD", 2), 0);  // only the given lengths count
}

TEST_F(ProcessTablesTest, CompareTextUsesTheCollation) {
  CollationTables t = InitialCollationTables();
  std::swap(t.collation['a'], t.collation['b']);
  SetCollationTables(t);
  EXPECT_LT(CompareText("xb", 2, "xa", 2), 0);
  EXPECT_EQ(CompareText("xa", 2, "xb", 2), t.collation['a'] - t.collation['b']);
}

TEST_F(ProcessTablesTest, CompareTextGoesOnPastCharactersOfEqualWeight) {
  CollationTables t = InitialCollationTables();
  t.collation['y'] = t.collation['x'];
  SetCollationTables(t);
  // x and y weigh the same, so the second position decides: 66 - 67 = -1.
  EXPECT_LT(CompareText("xB", 2, "yC", 2), 0);
  EXPECT_GT(CompareText("yC", 2, "xB", 2), 0);
  EXPECT_EQ(CompareText("xB", 2, "yB", 2), 0);
}

TEST_F(ProcessTablesTest, CompareTextExpandsDigraphsFromTheFirstDifference) {
  SetCollationTables(SwappedWithDigraph());
  // "Maß" expands to "Mass": before "Mast", although ß weighs more than s.
  EXPECT_LT(CompareText("Ma\xDF", 3, "Mast", 4), 0);
  EXPECT_GT(CompareText("Mast", 4, "Ma\xDF", 3), 0);
  // Equal when expanded: the first differing characters decide.
  EXPECT_GT(CompareText("Ma\xDF", 3, "Mass", 4), 0);
  // The expansions tie, so the weights of s and ß decide: 115 - 223 = -108.
  EXPECT_LT(CompareText("Mass", 4, "Ma\xDF", 3), 0);
  // The expanded text is padded with blanks.
  EXPECT_GT(CompareText("Ma\xDF", 3, "Mas", 3), 0);
  // Padding makes the bytes equal at all five positions, so the result is 0 before any digraph is
  // expanded.
  EXPECT_EQ(CompareText("Ma\xDF  ", 5, "Ma\xDF", 3), 0);
}

TEST_F(ProcessTablesTest, CompareTextNoCaseAndExact) {
  SetCollationTables(SwappedWithDigraph());
  EXPECT_EQ(CompareTextNoCase("Strasse", "STRA\xDF" "E"), 0);
  EXPECT_EQ(CompareTextNoCase("abc", "ABC"), 0);
  EXPECT_LT(CompareTextNoCase("abc", "ABD"), 0);
  EXPECT_LT(CompareTextNoCase("ab", "abc"), 0);
  EXPECT_GT(CompareTextNoCase("abc", "ab"), 0);
  EXPECT_NE(CompareTextNoCase("ab", "ab "), 0);  // no blank padding here
  // Only the lower-case b and a swap weights here; ignoring case compares
  // the upper-case forms.
  EXPECT_GT(CompareTextNoCase("b", "a"), 0);
  EXPECT_LT(CompareTextExact("b", "a"), 0);

  // Unlike CompareText, equal expansions have no tie-breaker here and count as equal.
  EXPECT_EQ(CompareTextExact("Ma\xDF", "Mass"), 0);
  EXPECT_NE(CompareTextExact("abc", "ABC"), 0);
  EXPECT_GT(CompareTextExact("abc", "ABC"), 0);
  EXPECT_EQ(CompareTextExact("", ""), 0);
}

TEST_F(ProcessTablesTest, TextCaseConversion) {
  CollationTables t = InitialCollationTables();
  t.caseTable[0xC0] = 0xE0;
  t.classTable[0xC0] = kClassUpper;
  t.caseTable[0xE0] = 0xC0;
  t.classTable[0xE0] = kClassLower;
  SetCollationTables(t);

  char text[] = "Hello, \xE0 World 42!";
  ToUpperText(text, -1);
  EXPECT_STREQ(text, "HELLO, \xC0 WORLD 42!");
  ToLowerText(text, 3);
  EXPECT_STREQ(text, "helLO, \xC0 WORLD 42!");
  ToLowerText(text, -1);
  EXPECT_STREQ(text, "hello, \xE0 world 42!");

  // With an explicit length the zero is an ordinary character without a class, and the b behind it
  // is still converted.
  char with_zero[] = {'a', '\0', 'b'};
  ToUpperText(with_zero, 3);
  EXPECT_EQ(std::string(with_zero, 3), std::string("A\0B", 3));
}

TEST_F(ProcessTablesTest, CharacterOperations) {
  SetCollationTables(InitialCollationTables());
  struct Case {
    uint8_t c, upper, lower;
    bool is_upper, is_alpha, is_alnum;
  };
  // 7 has the digit class but no counterpart, so it is alphanumeric and not a letter. 0xC0 has
  // neither in the initial tables, so both conversions leave it alone.
  const Case cases[] = {
      {'a', 'A', 'a', false, true, true},
      {'Q', 'Q', 'q', true, true, true},
      {'7', '7', '7', false, false, true},
      {'!', '!', '!', false, false, false},
      {0xC0, 0xC0, 0xC0, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.c));
    EXPECT_EQ(ToUpperChar(k.c), k.upper);
    EXPECT_EQ(ToLowerChar(k.c), k.lower);
    EXPECT_EQ(IsUpperChar(k.c), k.is_upper);
    EXPECT_EQ(IsAlphaChar(k.c), k.is_alpha);
    EXPECT_EQ(IsAlphaNumChar(k.c), k.is_alnum);
  }
}

TEST_F(ProcessTablesTest, GetReturnsWhatSetStored) {
  const CollationTables t = SwappedWithDigraph();
  SetCollationTables(t);
  CollationTables out = InitialCollationTables();
  GetCollationTables(&out);
  EXPECT_EQ(std::memcmp(&out, &t, sizeof t), 0);

  UpdateCollationTables([](CollationTables& tables) { tables.collation['z'] = 1; });
  GetCollationTables(&out);
  EXPECT_EQ(out.collation['z'], 1);
  EXPECT_EQ(out.collation['a'], 'b');
}

// Readers running while the tables are replaced see the old or the new
// tables, never anything else (ThreadSanitizer checks the rest).
TEST_F(ProcessTablesTest, ReadersDuringReplacementSeeWholeTables) {
  // The two tables differ only at 0xC0: this one maps it to 0xE0, the plain one leaves it as it
  // is.
  CollationTables with_case = InitialCollationTables();
  with_case.caseTable[0xC0] = 0xE0;
  with_case.classTable[0xC0] = kClassUpper;
  const CollationTables plain = InitialCollationTables();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const uint8_t c = ToLowerChar(0xC0);
        if (c != 0xC0 && c != 0xE0) ++wrong;
      }
    });
  }
  // Alternating the contents makes each call after the first swap the pointer. The plain tables
  // equal the initial ones and the others are stored once, so the 2000 calls add at most one copy.
  for (int i = 0; i < 2000; ++i) SetCollationTables(i % 2 ? with_case : plain);
  stop = true;
  // The readers use the flag and the counter by reference, so they must have ended before the
  // counter is checked and both go out of scope.
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kv::filesvc
