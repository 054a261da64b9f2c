/*
 * Feeds short environment texts through ApplyEnvironmentText or ApplyEnvironmentFile and checks
 * the resulting tables, settings and message overrides. The fixture owns fresh tables and settings
 * for each test, while the overrides are process-wide and therefore cleared before and after it.
 * Repeated Apply calls within a test build on the same tables and settings, but each is a new
 * reading with the character-set switch off. Line, escape and quoting rules are checked
 * indirectly, through the messages or weights they produce.
 */
#include "filesvc/environment/environment_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "filesvc/errors/message_overrides.h"
#include "platform/charset.h"

namespace kv::filesvc {
namespace {

// A fresh directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so the name needs a writable buffer. On failure
    // `path_` stays empty, which ok() reports and the destructor respects.
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-env-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::string& contents) const {
    const std::string file = path_ + "/" + name;
    // Binary mode keeps line ends and control characters as given. The temporary stream closes at
    // the end of the statement, so the file is complete when its path is returned.
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class EnvironmentFileTest : public ::testing::Test {
 protected:
  void SetUp() override { MessageOverrides::Clear(); }
  void TearDown() override { MessageOverrides::Clear(); }

  void Apply(std::string_view text) { ApplyEnvironmentText(text, tables_, settings_); }

  static std::string Message(int32_t code) {
    return MessageOverrides::Find(code).value_or("<none>");
  }

  CollationTables tables_ = InitialCollationTables();
  EnvironmentSettings settings_;
};

bool IsIdentity(const std::array<uint8_t, 256>& table) {
  for (int c = 0; c < 256; ++c) {
    if (table[c] != c) return false;
  }
  return true;
}

bool SameBlock(const CollationTables& a, const CollationTables& b) {
  // Compares the objects byte for byte, so a change in any one table is noticed.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// --- MRVCOLSEQ -------------------------------------------------------------

TEST_F(EnvironmentFileTest, SequenceBaSwapsTwoWeightsOnly) {
  Apply("MRVCOLSEQ=ba\r\n");
  for (int c = 0; c < 256; ++c) {
    // The sorted codes 97 and 98 go to b and then a. Both characters are ASCII, so the OEM table
    // is expected to show the same swap.
    const int expected = c == 'b' ? 97 : c == 'a' ? 98 : c;
    EXPECT_EQ(tables_.collation[c], expected) << c;
    EXPECT_EQ(tables_.oemCollation[c], expected) << c;
  }
}

TEST_F(EnvironmentFileTest, SequenceHandsOutTheCodesOfItsCharacters) {
  struct Case {
    const char* line;
    std::vector<std::pair<char, int>> weights;
  };
  // In "b,a" the codes in ascending order are 44, 97 and 98, so b weighs 44, the comma 97 and a
  // 98. In the last case the text after the closing quote is not part of the sequence, and i keeps
  // its own code.
  const Case cases[] = {
      {"MRVCOLSEQ=cbac", {{'c', 97}, {'b', 98}, {'a', 99}}},       // duplicate dropped
      {"MRVCOLSEQ=b,a", {{'b', 44}, {',', 97}, {'a', 98}}},        // commas are characters
      {"MRVCOLSEQ=b a", {{'b', 32}, {' ', 97}, {'a', 98}}},        // so are inner blanks
      {"MRVCOLSEQ=ba \t ", {{'b', 97}, {'a', 98}, {' ', 32}}},     // trailing ones are not
      {"mrv colseq = zy", {{'z', 121}, {'y', 122}}},               // key without blanks, any case
      {"MRVCOLSEQ=\"dc\" ignored", {{'d', 99}, {'c', 100}, {'i', 'i'}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    tables_ = InitialCollationTables();
    Apply(k.line);
    for (const auto& [c, weight] : k.weights) {
      EXPECT_EQ(tables_.collation[static_cast<uint8_t>(c)], weight) << c;
    }
  }
}

TEST_F(EnvironmentFileTest, EmptySequenceResetsBothTables) {
  // The first line moves two weights, so the identity found afterwards must come from the empty
  // value.
  Apply("MRVCOLSEQ=ba\nMRVCOLSEQ=\n");
  EXPECT_TRUE(IsIdentity(tables_.collation));
  EXPECT_TRUE(IsIdentity(tables_.oemCollation));
}

// 33 to 254 are 222 different characters: the table is rebuilt whole.
TEST_F(EnvironmentFileTest, SequenceOf222CharactersStartsAtWeight32) {
  std::string sequence;
  for (int c = 33; c <= 254; ++c) {
    if (c == '<') {
      // '<' can start an escape in a value; doubled, it stands for one '<', and the sequence still
      // counts 222 characters.
      sequence += "<<";
    } else {
      sequence.push_back(static_cast<char>(c));
    }
  }
  Apply("MRVCOLSEQ=" + sequence + "\n");
  // Character c has index c - 33: '!' gets 32 + 0, 127 has index 94 and gets 126, 128 has index 95
  // and gets 128, and 254 has index 221 and gets 128 + 126.
  EXPECT_EQ(tables_.collation['!'], 32);
  EXPECT_EQ(tables_.collation['"'], 33);
  EXPECT_EQ(tables_.collation[127], 126);  // the 95th character
  EXPECT_EQ(tables_.collation[128], 128);  // the 96th
  EXPECT_EQ(tables_.collation[254], 254);
  EXPECT_EQ(tables_.collation[' '], 32);   // not in the sequence: its own code
  EXPECT_EQ(tables_.collation[255], 255);
}

TEST_F(EnvironmentFileTest, SequenceOf221CharactersChangesOnlyItsOwn) {
  std::string sequence;
  // Counts down from 254 to 34, one character short of a rebuild. The ascending codes go to the
  // descending characters, so c weighs 288 - c, and '!' is left alone.
  for (int c = 254; c >= 34; --c) {
    sequence += c == '<' ? std::string("<<") : std::string(1, static_cast<char>(c));
  }
  Apply("MRVCOLSEQ=" + sequence + "\n");
  EXPECT_EQ(tables_.collation[254], 34);
  EXPECT_EQ(tables_.collation[34], 254);
  EXPECT_EQ(tables_.collation['!'], '!');
}

TEST_F(EnvironmentFileTest, SequenceIsConvertedForTheOtherCharacterSet) {
  // The literal is split because the hexadecimal escape would otherwise take the following e as
  // another digit.
  Apply("MRVCOLSEQ=\xE9" "e\n");  // é before e
  EXPECT_EQ(tables_.collation[0xE9], 'e');
  EXPECT_EQ(tables_.collation['e'], 0xE9);
  EXPECT_EQ(tables_.oemCollation[0x82], 'e');  // é in code page 437
  EXPECT_EQ(tables_.oemCollation['e'], 0x82);
  // The unconverted byte 0xE9 must not have been applied to the OEM table.
  EXPECT_EQ(tables_.oemCollation[0xE9], 0xE9);
}

TEST_F(EnvironmentFileTest, OemCollationStartsEqualToTheCollation) {
  // Swapped by hand in one table only, so the two differ until the reading starts. The text holds
  // no collation line, which leaves the copy made at the start as the only cause of equality.
  tables_.collation['x'] = 'y';
  tables_.collation['y'] = 'x';
  Apply("MRVMSG1=nothing about collation\n");
  EXPECT_EQ(tables_.oemCollation, tables_.collation);
}

TEST_F(EnvironmentFileTest, WindowsSequenceFollowsTheSystemOrder) {
  Apply("MRVCOLSEQ=WINDOWS\n");
  const auto& w = tables_.collation;
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[255], 255);
  // 255 distinct weights with a maximum of 254 can only be 0 to 254, each used once.
  std::set<int> weights(w.begin(), w.begin() + 255);
  EXPECT_EQ(weights.size(), 255u);
  EXPECT_EQ(*weights.rbegin(), 254);
  for (int a = 1; a <= 254; ++a) {
    for (int b = a + 1; b <= 254; ++b) {
      // Characters that compare equal keep their code order.
      const bool a_first = platform::SystemCompareChars(a, b) <= 0;
      // Checks every pair from 1 to 254 in both directions: the lower code must weigh less exactly
      // when the system does not sort it after the higher one.
      ASSERT_EQ(w[a] < w[b], a_first) << a << " " << b;
    }
  }
  EXPECT_LT(w['a'], w['A']);
  EXPECT_LT(w['A'], w[0xE1]);
  EXPECT_LT(w['9'], w['a']);
  // The OEM table got the same order through conversion.
  const auto& o = tables_.oemCollation;
  EXPECT_EQ(o[0], 0);
  EXPECT_LT(o['e'], o[0x82]);
  EXPECT_LT(o[0x82], o['f']);
}

TEST_F(EnvironmentFileTest, SystemSequenceIsAPermutationWithZeroFirst) {
  const std::string s = SystemCollationSequence();
  ASSERT_EQ(s.size(), 255u);
  EXPECT_EQ(s[0], '\0');
  EXPECT_EQ(std::set<char>(s.begin(), s.end()).size(), 255u);
  // Character 255 is the one that the sequence omits.
  EXPECT_EQ(s.find('\xFF'), std::string::npos);
  // The control characters compare equal and keep their code order.
  EXPECT_EQ(s.substr(1, 31), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"
                                         "\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14"
                                         "\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"));
}

// --- MRVCHARSET ------------------------------------------------------------

TEST_F(EnvironmentFileTest, OemValuesAreConvertedUntilSwitchedBack) {
  // 0x82 is é in code page 437 and becomes 0xE9 in the first message and the case lists. After the
  // switch back the same bytes must arrive unconverted in message 41.
  Apply("MRVCHARSET=OEM\n"
        "MRVMSG40=\x82t\x82\n"
        "MRVCASE=\x90,\x82\n"  // É, é
        "MRVCHARSET=ANSI\n"
        "MRVMSG41=\x82t\x82\n");
  EXPECT_EQ(Message(40), "\xE9t\xE9");
  EXPECT_EQ(tables_.caseTable[0xC9], 0xE9);
  EXPECT_EQ(tables_.caseTable[0xE9], 0xC9);
  EXPECT_EQ(Message(41), "\x82t\x82");
}

TEST_F(EnvironmentFileTest, OemSequenceGoesToTheOemTableFirst) {
  Apply("MRVCHARSET=oem\nMRVCOLSEQ=\x82" "e\n");
  EXPECT_EQ(tables_.oemCollation[0x82], 'e');
  EXPECT_EQ(tables_.oemCollation['e'], 0x82);
  EXPECT_EQ(tables_.collation[0xE9], 'e');
  EXPECT_EQ(tables_.collation['e'], 0xE9);
  // The raw OEM byte 0x82 must not leak into the other table, which gets 0xE9 in its place.
  EXPECT_EQ(tables_.collation[0x82], 0x82);
}

// --- MRVCASE ---------------------------------------------------------------

TEST_F(EnvironmentFileTest, CaseListsPairAccentedLetters) {
  // The two lists may be separated by a comma or given as two quoted parameters; both forms must
  // give the same pairs.
  for (const char* line : {"MRVCASE=\xC0\xC9,\xE0\xE9", "MRVCASE=\"\xC0\xC9\" \"\xE0\xE9\""}) {
    SCOPED_TRACE(line);
    tables_ = InitialCollationTables();
    // The WINDOWS line comes first so that 0xC1 has a pair to lose; without it the zero checks
    // below would prove nothing.
    Apply(std::string("MRVCASE=WINDOWS\n") + line + "\n");
    EXPECT_EQ(tables_.caseTable[0xC0], 0xE0);
    EXPECT_EQ(tables_.classTable[0xC0], kClassUpper);
    EXPECT_EQ(tables_.caseTable[0xE9], 0xC9);
    EXPECT_EQ(tables_.classTable[0xE9], kClassLower);
    EXPECT_EQ(tables_.caseTable[0xC1], 0);  // cleared, although WINDOWS had set it
    EXPECT_EQ(tables_.classTable[0xC1], 0);
  }
  // These tables are process-wide, so they are saved and put back for the tests that follow. The
  // checks in between are EXPECTs, which do not return early and skip the restore.
  CollationTables saved;
  GetCollationTables(&saved);
  SetCollationTables(tables_);
  EXPECT_EQ(ToLowerChar(0xC0), 0xE0);
  EXPECT_EQ(ToUpperChar(0xE0), 0xC0);
  SetCollationTables(saved);
}

TEST_F(EnvironmentFileTest, CasePairsBelow128AreIgnored) {
  // The lists pair A with b and 0xC9 with 0xE9. Only the second pair may take effect, and the
  // lower half must equal the initial tables.
  Apply("MRVCASE=A\xC9,b\xE9\n");
  const CollationTables initial = InitialCollationTables();
  for (int c = 0; c < 128; ++c) {
    EXPECT_EQ(tables_.caseTable[c], initial.caseTable[c]) << c;
    EXPECT_EQ(tables_.classTable[c], initial.classTable[c]) << c;
  }
  EXPECT_EQ(tables_.caseTable[0xC9], 0xE9);
}

TEST_F(EnvironmentFileTest, SystemCaseRules) {
  // WINDOWS, and lists that are missing or of different lengths.
  for (const char* line : {"MRVCASE=WINDOWS", "MRVCASE=\xC0\xC9,\xE0", "MRVCASE=,x"}) {
    SCOPED_TRACE(line);
    tables_ = InitialCollationTables();
    Apply(line);
    EXPECT_EQ(tables_.caseTable[0x8A], 0x9A);  // Š š
    EXPECT_EQ(tables_.caseTable[0xFF], 0x9F);  // ÿ Ÿ
    EXPECT_EQ(tables_.caseTable[0xDE], 0xFE);  // Þ þ
    EXPECT_EQ(tables_.classTable[0xDE], kClassUpper);
    EXPECT_EQ(tables_.classTable[0xFE], kClassLower);
    // These two have no partner in the system's rules and must stay zero, although they lie among
    // paired letters.
    EXPECT_EQ(tables_.caseTable[0xD7], 0);     // ×
    EXPECT_EQ(tables_.caseTable[0xDF], 0);     // ß
    EXPECT_EQ(tables_.caseTable['A'], 'a');
  }
}

TEST_F(EnvironmentFileTest, EmptyCaseResetsCaseAndClassTables) {
  // WINDOWS first fills the upper half, so the comparison shows a real reset.
  Apply("MRVCASE=WINDOWS\nMRVCASE=\n");
  const CollationTables initial = InitialCollationTables();
  EXPECT_EQ(tables_.caseTable, initial.caseTable);
  EXPECT_EQ(tables_.classTable, initial.classTable);
}

// --- MRVDIGRAPH --------------------------------------------------------------

TEST_F(EnvironmentFileTest, DigraphMakesKeyPartWeighAsTwoLetters) {
  Apply("MRVCOLSEQ=ba\nMRVDIGRAPH=\xDFss\n");
  EXPECT_EQ(tables_.digraphs[0], (Digraph{0xDF, 's', 's', 0}));
  EXPECT_EQ(tables_.digraphs[1][0], 0);
  EXPECT_EQ(tables_.oemDigraphs[0], (Digraph{0xE1, 's', 's', 0}));
  // The trailing blank gives the expansion its room: "Maß " has four characters, and so has
  // "Mass". The expected bytes are weights, not letters, and a already weighs 98 because of the
  // sequence "ba".
  std::string part = "Ma\xDF ";
  ToKeyForm(reinterpret_cast<uint8_t*>(part.data()), part.size(), tables_, false, false);
  const std::string expected = {static_cast<char>(tables_.collation['M']),
                                static_cast<char>(tables_.collation['a']),
                                static_cast<char>(tables_.collation['s']),
                                static_cast<char>(tables_.collation['s'])};
  EXPECT_EQ(part, expected);
}

TEST_F(EnvironmentFileTest, DigraphGroups) {
  struct Case {
    std::string line;
    size_t count;
  };
  std::string seventeen;
  // Builds 17 groups with first characters from 0xC0 up, one more than the table holds; the last
  // one must be dropped.
  for (int i = 0; i < 17; ++i) seventeen += std::string(1, static_cast<char>(0xC0 + i)) + "xy";
  const Case cases[] = {
      {"MRVDIGRAPH=\xDFss,\xE6" "ae", 2},      // one group per parameter
      {"MRVDIGRAPH=\"\xDFss,\xE6" "ae\"", 2},  // a comma between groups
      {"MRVDIGRAPH=\"\xDFss\xE6" "ae\"", 2},
      {"MRVDIGRAPH=\xDFs", 0},                 // incomplete
      {"MRVDIGRAPH=\xDFss\xE6", 1},
      {"MRVDIGRAPH=" + seventeen, 16},
      {"MRVDIGRAPH=", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    tables_ = InitialCollationTables();
    // Plants an old digraph, so a count of 0 shows that even a line without a complete group
    // clears the table.
    tables_.digraphs[0] = {'q', 'k', 'w', 0};
    Apply(k.line);
    size_t count = 0;
    while (count < kMaxDigraphs && tables_.digraphs[count][0] != 0) ++count;
    EXPECT_EQ(count, k.count);
    if (k.count >= 2) {
      // Checks the second group's second character, to prove that groups start at the right
      // offset: a comma between them must not shift "ae".
      EXPECT_EQ(tables_.digraphs[1][1], k.count == 16 ? 'x' : 'a');
    }
  }
}

// --- Values, escapes and lines ---------------------------------------------

TEST_F(EnvironmentFileTest, ValueEscapes) {
  // In "<65x<66y" each number swallows the character after it, x and y, and "AB" remains. In "a<b"
  // no digit follows, so '<' stays as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"<65><66>", "AB"},
      {"<65>x<66>", "AxB"},   // a character after the digits is consumed...
      {"<65x<66y", "AB"},     // ...whatever it is
      {"a<<b", "a<b"},
      {"a<b", "a<b"},         // '<' before anything else is itself
      {"<233>t<233>", "\xE9t\xE9"},
      {"x<", "x<"},
      {"x<65", "xA"},
  };
  // Each case writes to its own code, so a message left by an earlier case cannot make a later one
  // pass.
  int code = 100;
  for (const auto& [value, expected] : cases) {
    Apply("MRVMSG" + std::to_string(code) + "=" + value + "\n");
    EXPECT_EQ(Message(code), expected) << value;
    ++code;
  }
}

TEST_F(EnvironmentFileTest, CodeAbove255DropsTheLine) {
  // A number above 255 drops its whole line, not just the escape. The twenty-digit one also checks
  // that a long number does not wrap round to an accepted code, and message 4 shows that reading
  // goes on.
  Apply("MRVMSG1=ok\nMRVMSG2=a<256>b\nMRVMSG3=<99999999999999999999>\nMRVMSG4=fine\n");
  EXPECT_EQ(Message(1), "ok");
  EXPECT_EQ(Message(2), "<none>");
  EXPECT_EQ(Message(3), "<none>");
  EXPECT_EQ(Message(4), "fine");
}

TEST_F(EnvironmentFileTest, EscapeAtLineEndDoesNotSwallowTheNextLine) {
  // The character after the digits is normally consumed, but a line end must not be, or message 2
  // would be lost. The last line has no line end and is still applied.
  Apply("MRVMSG1=<66\nMRVMSG2=next\r\nMRVMSG3=<<\r\nMRVMSG4=<");
  EXPECT_EQ(Message(1), "B");
  EXPECT_EQ(Message(2), "next");
  EXPECT_EQ(Message(3), "<");
  EXPECT_EQ(Message(4), "<");
}

TEST_F(EnvironmentFileTest, LineEndsAndCtrlZ) {
  // CR, LF and CR LF each end one line. The line cut off by Ctrl-Z is still applied, but nothing
  // behind it is read.
  Apply("MRVMSG1=cr\rMRVMSG2=lf\nMRVMSG3=crlf\r\n"
        "no equals sign here\n"
        "=no key\n"
        "MRVMSG4=before\x1A" "MRVMSG5=after\n");
  EXPECT_EQ(Message(1), "cr");
  EXPECT_EQ(Message(2), "lf");
  EXPECT_EQ(Message(3), "crlf");
  EXPECT_EQ(Message(4), "before");
  EXPECT_EQ(Message(5), "<none>");
}

TEST_F(EnvironmentFileTest, CtrlZInTheKeyEndsTheFile) {
  // Ctrl-Z arrives before any '=', so there is no complete key to apply, and the second line lies
  // beyond the end.
  Apply("MRV\x1AMSG1=x\nMRVMSG2=y\n");
  EXPECT_EQ(Message(1), "<none>");
  EXPECT_EQ(Message(2), "<none>");
}

TEST_F(EnvironmentFileTest, QuotesAndCommasInMessages) {
  // Quotes group only when they open the parameter, as in message 2; in message 3 they are
  // ordinary text. Inside a quoted value a doubled quote stands for one, and the text after the
  // closing quote is dropped.
  Apply("MRVMSG1=Gone, sorry\n"
        "MRVMSG2=\"Gone, sorry\"\n"
        "MRVMSG3=   She said \"no\"\n"
        "MRVMSG4=\"He said \"\"yes\"\"\" and more\n"
        "MRVMSG5=\"unterminated, still\n"
        "MRVMSG6=\n");
  EXPECT_EQ(Message(1), "Gone");  // unquoted: a comma separates parameters
  EXPECT_EQ(Message(2), "Gone, sorry");
  EXPECT_EQ(Message(3), "She said \"no\"");
  EXPECT_EQ(Message(4), "He said \"yes\"");
  EXPECT_EQ(Message(5), "unterminated, still");
  EXPECT_EQ(Message(6), "<none>");  // an empty text sets no override
}

TEST_F(EnvironmentFileTest, MessageOverrideForRecordNotFound) {
  Apply("MRVMSG35=No such record\n");
  EXPECT_EQ(Message(35), "No such record");
}

TEST_F(EnvironmentFileTest, MessageKeys) {
  const std::string key31 = "MRVMSG" + std::string(23, '0') + "42";
  // This key has 32 characters. Cut to 31 it loses the final 3, leaving zeros and a 4, so the text
  // is expected under code 4 and not 43.
  const std::string key32 = "MRVMSG" + std::string(24, '0') + "43";
  ASSERT_EQ(key31.size(), 31u);
  Apply("mrvmsg7=lower case key\n"
        " MRV MSG 8 =blanks in key\n"
        "MRVMSG=no number\n"
        "MRVMSG9x=not a number\n"
        "MRVMSG-5=not a number\n"
        "MRVMSG2147483647=largest\n"
        "MRVMSG2147483648=too large\n" +
        key31 + "=31 characters\n" + key32 + "=cut to 31\n");
  EXPECT_EQ(Message(7), "lower case key");
  EXPECT_EQ(Message(8), "blanks in key");
  EXPECT_EQ(Message(9), "<none>");
  EXPECT_EQ(Message(0), "<none>");
  EXPECT_EQ(Message(-5), "<none>");
  EXPECT_EQ(Message(2147483647), "largest");
  // 2147483648 would become INT32_MIN if it wrapped in 32 bits, so this code must be unset too.
  EXPECT_EQ(Message(INT32_MIN), "<none>");
  EXPECT_EQ(Message(42), "31 characters");
  EXPECT_EQ(Message(4), "cut to 31");  // the key keeps its first 31 characters
}

TEST_F(EnvironmentFileTest, LongLinesAreCutNotSplit) {
  // The surplus of an overlong line must be discarded up to its line end. The run of k has no '='
  // and must not disturb the line after it either.
  Apply("MRVMSG1=" + std::string(5000, 'x') + "\nMRVMSG2=ok\n" + std::string(5000, 'k') +
        "\nMRVMSG3=also ok\n");
  EXPECT_EQ(Message(1), std::string(255, 'x'));
  EXPECT_EQ(Message(2), "ok");
  EXPECT_EQ(Message(3), "also ok");
}

// A quoted value keeps at most 400 characters, closing quote included.
TEST_F(EnvironmentFileTest, PreparedValueKeeps400Characters) {
  // 398 b, one a and the closing quote make 400, so the a is kept and swaps weights with b. One b
  // more pushes the a out; the remaining run of b reduces to a single character, which weighs its
  // own code.
  Apply("MRVCOLSEQ=\"" + std::string(398, 'b') + "a\"\n");
  EXPECT_EQ(tables_.collation['b'], 97);
  EXPECT_EQ(tables_.collation['a'], 98);
  tables_ = InitialCollationTables();
  Apply("MRVCOLSEQ=\"" + std::string(399, 'b') + "a\"\n");
  EXPECT_TRUE(IsIdentity(tables_.collation));
}

TEST_F(EnvironmentFileTest, ButtonsBecomeOverridesFrom32512) {
  Apply("MRVBUTTON=&OK,&Abbrechen,,\"&Ja, gern\"\n");
  EXPECT_EQ(Message(32512), "&OK");
  EXPECT_EQ(Message(32513), "&Abbrechen");
  // The empty third caption sets nothing but uses up its number, so the next one lands on 32515.
  EXPECT_EQ(Message(32514), "<none>");
  EXPECT_EQ(Message(32515), "\"&Ja");  // unquoted value: the comma splits
  EXPECT_EQ(Message(32516), " gern\"");
  // A later button line with fewer captions does not remove the earlier overrides, so they are
  // cleared before the second form is tried.
  MessageOverrides::Clear();
  Apply("MRVBUTTON=\"&OK\" \"&Ja, gern\"\n");
  EXPECT_EQ(Message(32512), "&OK");
  EXPECT_EQ(Message(32513), "&Ja, gern");
}

// --- Settings for the window runtime ---------------------------------------

TEST_F(EnvironmentFileTest, WindowRuntimeSettingsAreKept) {
  // Thirteen month names are given and the last must go; "Janu" is cut to three characters and the
  // two half-day texts to two.
  Apply("MRVMONTH=Januar,Februar,Maerz,April,Mai,Juni,Juli,August,September,"
        "Oktober,November,Dezember,Extra\n"
        "MRVMON=Janu,Feb\n"
        "MRVAMPM=vorm,nachm\n"
        "MRVLFN=ON\n"
        "MRVSYSTEMCHARSET=GREEK\n"
        "MRVLAYOUT=rtl\n");
  ASSERT_EQ(settings_.monthNames.size(), 12u);
  EXPECT_EQ(settings_.monthNames[0], "Januar");
  EXPECT_EQ(settings_.monthNames[11], "Dezember");
  EXPECT_EQ(settings_.monthAbbreviations, (std::vector<std::string>{"Jan", "Feb"}));
  EXPECT_EQ(settings_.amText, "vo");
  EXPECT_EQ(settings_.pmText, "na");
  EXPECT_EQ(settings_.longFileNames, true);
  EXPECT_EQ(settings_.systemCharset, "GREEK");
  EXPECT_EQ(settings_.rightToLeft, true);

  // Works on the settings left by the first call. "off" and "LTR" must store false, which differs
  // from a member that was never set, and the single long name replaces the whole list, cut to 12
  // characters.
  Apply("MRVMONTH=\"Septembertoolong\"\nMRVAMPM=WINDOWS\nMRVLFN=off\nMRVLAYOUT=LTR\n");
  EXPECT_EQ(settings_.monthNames, (std::vector<std::string>{"Septembertoo"}));
  EXPECT_EQ(settings_.amText, "AM");
  EXPECT_EQ(settings_.pmText, "PM");
  EXPECT_EQ(settings_.longFileNames, false);
  EXPECT_EQ(settings_.rightToLeft, false);

  Apply("MRVAMPM=only one\n");  // malformed: kept as it was
  EXPECT_EQ(settings_.amText, "AM");
}

TEST_F(EnvironmentFileTest, UnknownKeysChangeNothing) {
  Apply("MRVNOTHING=WINDOWS\nCOLSEQ=ba\n");
  // The start of a reading copies the collation to the OEM table; both are the identity here, so
  // the blocks still match byte for byte.
  EXPECT_TRUE(SameBlock(tables_, InitialCollationTables()));
  EXPECT_FALSE(settings_.systemCharset.has_value());
}

// --- Files -------------------------------------------------------------------

TEST_F(EnvironmentFileTest, ReadsARealFileAcrossBufferBoundaries) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::string text;
  // 300 lines of 33 bytes make 9900, so with full reads of 4096 bytes the sequence line falls in
  // the third buffer and the long message crosses into the fourth at 12288. The last line has no
  // line end and depends on Finish.
  for (int i = 0; i < 300; ++i) text += "; a comment line without equals\r\n";
  text += "MRVCOLSEQ=ba\r\nMRVMSG35=" + std::string(3000, 'r') + "<65>\r\nMRVMSG36=end";
  const std::string path = dir.Write("kelvardo.ENV", text);
  EXPECT_TRUE(ApplyEnvironmentFile(path, tables_, settings_));
  EXPECT_EQ(tables_.collation['a'], 98);
  // The escape lies far behind the 255 characters that are kept, so no A may show up.
  EXPECT_EQ(Message(35), std::string(255, 'r'));
  EXPECT_EQ(Message(36), "end");
}

TEST_F(EnvironmentFileTest, MissingFileChangesNothing) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Were the applier created before the file is opened, its constructor would copy this change to
  // the OEM table and the comparison would fail.
  tables_.collation['x'] = 'y';  // differs from the OEM collation
  const CollationTables before = tables_;
  EXPECT_FALSE(ApplyEnvironmentFile(dir.path() + "/absent.ENV", tables_, settings_));
  EXPECT_TRUE(SameBlock(tables_, before));
}

TEST_F(EnvironmentFileTest, EnvironmentFileIsNamedAfterTheProgram) {
  const std::optional<std::string> path = EnvironmentFilePath();
  ASSERT_TRUE(path.has_value());
  // Tied to the name of the test executable; renaming that target requires the same change here.
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "kv_filesvc_tests.ENV");
}

// No environment file lies next to the test program, so initialising the
// collation leaves the process-wide tables as they were, however often.
TEST_F(EnvironmentFileTest, InitCollationWithoutFileChangesNothing) {
  // A file in that place would be read into the process-wide tables, and the once flag allows no
  // second reading, so the test stops here instead.
  ASSERT_FALSE(std::filesystem::exists(*EnvironmentFilePath()));
  CollationTables before;
  GetCollationTables(&before);
  InitCollation();
  InitCollation();
  CollationTables after;
  GetCollationTables(&after);
  EXPECT_TRUE(SameBlock(before, after));
  EXPECT_FALSE(GetEnvironmentSettings().systemCharset.has_value());
}

}  // namespace
}  // namespace kv::filesvc
