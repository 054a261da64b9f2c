/*
 * Pins the profile rules with tables: lookups in one text, edits, refused names, unchanged round
 * trips and refused bytes. Edits are compared as complete texts, so a change to an unrelated line
 * fails as well. Several cases parse the edited text again, to show that the in-memory state and
 * the written bytes agree.
 */
#include "platform/profile_document.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::platform {
namespace {

// A refused parse is recorded as a failure, but the test goes on with an empty document, so
// callers can use the result without a check.
ProfileDocument Parsed(std::string_view text) {
  std::optional<ProfileDocument> document = ProfileDocument::Parse(text);
  EXPECT_TRUE(document) << text;
  return document.value_or(ProfileDocument());
}

// One text holds all the odd lines. "loose" stands before the first header, "Unbalanced" keeps its
// quote because the two ends differ, and "Late" sits under a second Main section that lookups do
// not reach.
TEST(ProfileDocumentTest, LookupFollowsTheProfileRules) {
  const std::string text =
      "loose=outside any section\n"
      "[Main]\n"
      "Maximize=No\n"
      "  XPos = 120  \n"
      "Quoted=\"  spaced  \"\n"
      "Single='x'\n"
      "Unbalanced=\"x\n"
      "Empty=\n"
      "Twice=first\n"
      "TWICE=second\n"
      "; comment=not a key\n"
      "no equals sign here\n"
      "=no key\n"
      "[ Other ]\n"
      "Maximize=Yes\n"
      "[main]\n"
      "Late=in a second Main section\n"
      "[Unclosed\n"
      "Key=v\n"
      "[\xC4nderung]\n"
      "\xE9t\xE9=summer\n";
  const ProfileDocument document = Parsed(text);
  const struct {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"Main", "Maximize", "No"},
      {"MAIN", "maximize", "No"},
      {"  Main ", " XPos ", "120"},
      {"Main", "Quoted", "  spaced  "},
      {"Main", "Single", "x"},
      {"Main", "Unbalanced", "\"x"},
      {"Main", "Empty", ""},
      {"Main", "Twice", "first"},
      {"Main", "; comment", std::nullopt},
      {"Main", "no equals sign here", std::nullopt},
      {"Main", "", std::nullopt},
      {"Main", "loose", std::nullopt},
      {"Main", "Late", std::nullopt},  // the first of two sections counts
      {"Other", "Maximize", "Yes"},
      {"Unclosed", "Key", "v"},
      {"\xE4NDERUNG", "\xC9T\xC9", "summer"},  // Windows-1252 letters fold too
      {"Missing", "Maximize", std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals keeps a key with an empty value, as in "Empty=", apart from a key that
    // does not exist.
    EXPECT_EQ(document.Get(c.section, c.key), c.value) << c.section << "/" << c.key;
  }
}

// The line ends are part of what is checked. A last line without an end gets one when a key is
// added after it, while replacing the value in "XPos=1\r" keeps the lone CR.
TEST(ProfileDocumentTest, EditsTouchOnlyTheirLine) {
  const struct {
    const char* before;
    const char* section;
    const char* key;
    std::optional<std::string> value;  // nothing: remove
    const char* after;
  } cases[] = {
      {"; head\n[Main]\nXPos=1\nYPos=2\n\n[Next]\nA=1\n", "main", "xpos", "10",
       "; head\n[Main]\nXPos=10\nYPos=2\n\n[Next]\nA=1\n"},
      {"[Main]\nXPos=1\n\n\n[Next]\nA=1\n", "Main", "Width", "300",
       "[Main]\nXPos=1\nWidth=300\n\n\n[Next]\nA=1\n"},
      {"[Main]\nXPos=1\n", "Other", "A", "b", "[Main]\nXPos=1\n[Other]\nA=b\n"},
      {"[Main]\nXPos=1", "Main", "YPos", "2", "[Main]\nXPos=1\nYPos=2\n"},
      {"[Main]\r\nXPos=1\r\n", "Main", "YPos", "2", "[Main]\r\nXPos=1\r\nYPos=2\r\n"},
      // A carriage return at the very end ends the last line, as before a line feed.
      {"[Main]\nXPos=1\n[Next\r", "Next", "A", "1", "[Main]\nXPos=1\n[Next\r\nA=1\n"},
      {"[Main]\nXPos=1\r", "Main", "YPos", "2", "[Main]\nXPos=1\r\nYPos=2\n"},
      {"[Main]\nXPos=1\r", "Main", "XPos", "5", "[Main]\nXPos=5\r"},
      {"", "Main", "Maximize", "No", "[Main]\nMaximize=No\n"},
      {"[Main]\n  XPos = 1 \n", "Main", "XPos", "1", "[Main]\n  XPos = 1 \n"},
      {"[Main]\nXPos=1\nYPos=2\n", "Main", "XPos", std::nullopt, "[Main]\nYPos=2\n"},
      {"[Main]\nXPos=1\n", "Main", "Width", std::nullopt, "[Main]\nXPos=1\n"},
      {"[Main]\nXPos=1\n", "Other", "XPos", std::nullopt, "[Main]\nXPos=1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    ProfileDocument document = Parsed(c.before);
    if (c.value) {
      EXPECT_TRUE(document.Set(c.section, c.key, *c.value));
      EXPECT_EQ(document.Get(c.section, c.key), *c.value);
    } else {
      // The result is not checked because the rows include a missing key and a missing section,
      // where Remove returns false and the text must stay the same.
      document.Remove(c.section, c.key);
      EXPECT_FALSE(document.Get(c.section, c.key));
    }
    EXPECT_EQ(document.Text(), c.after);
  }
}

// The refused names and values would be read back as something else: "1\n[Injected]" would become
// two lines, the second a section header, and "X=Pos" would become the key X.
TEST(ProfileDocumentTest, NamesThatCannotBeReadBackAreRefused) {
  const struct {
    const char* section;
    const char* key;
    std::string value;
    bool ok;
  } cases[] = {
      {"Main", "XPos", "12", true},
      {" Main ", " XPos ", "a value with = and ] inside", true},
      {"", "XPos", "1", false},
      {"   ", "XPos", "1", false},
      {"Main", "", "1", false},
      {"Ma]in", "XPos", "1", false},
      {"Main", "X=Pos", "1", false},
      {"Main", "[XPos", "1", false},
      {"Main", ";XPos", "1", false},
      {"Main", "XPos", "1\n[Injected]", false},
      {"Main", "XPos", "1\r", false},
      {"Ma\nin", "XPos", "1", false},
      {"Main", "XPos", std::string("1\0", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.value);
    EXPECT_EQ(CheckProfileNames(c.section, c.key, c.value).empty(), c.ok);
    ProfileDocument document = Parsed("[Main]\nXPos=0\n");
    EXPECT_EQ(document.Set(c.section, c.key, c.value), c.ok);
    // A refused Set must not leave half an edit behind, such as a new header without its key; Set
    // therefore checks the names before it inserts anything.
    if (!c.ok) {
      EXPECT_EQ(document.Text(), "[Main]\nXPos=0\n");
    }
  }
}

// A CR inside a line belongs to its bytes, while one at the very end of the text is stored as the
// line end. Both must come out where they were.
TEST(ProfileDocumentTest, ReadingAndWritingBackChangesNoByte) {
  const char* const texts[] = {
      "",
      "\n",
      "no newline at the end",
      "[Main]\r\nXPos=1\r\nlone\rcarriage return\n\n\n",
      "trailing carriage return\r",
      "  [ odd ]  trailing\n=x\n;c=d\n\xFF\xFE\n",
  };
  for (const char* text : texts) EXPECT_EQ(Parsed(text).Text(), text) << text;
  // What an edit leaves is read back with the edit, whatever the last line was.
  for (const char* text : {"[S]\nk=1\n[T\r", "[T]\nk=1\r", "[T]\r", "x\r"}) {
    ProfileDocument document = Parsed(text);
    // With "[S]\nk=1\n[T\r" the unclosed header counts as section T; its CR becomes "\r\n" and
    // "a=v\n" follows. With "x\r" there is no section yet, so a header is added first.
    ASSERT_TRUE(document.Set("T", "a", "v")) << text;
    EXPECT_EQ(Parsed(document.Text()).Get("T", "a"), "v") << text;
  }
}

TEST(ProfileDocumentTest, BytesThatAreNoProfileTextAreRefused) {
  // The length 12 takes in the NUL and the line feed after it; as a plain C string the text would
  // end at X=1 and be accepted.
  EXPECT_FALSE(ProfileDocument::Parse(std::string("[Main]\nX=1\0\n", 12)));
  EXPECT_FALSE(ProfileDocument::Parse(std::string("\xFF\xFE[\0M\0", 6)));
  // One byte over the limit, the smallest size that is refused.
  EXPECT_FALSE(ProfileDocument::Parse(std::string(kMaxProfileBytes + 1, 'a')));
  // High bytes alone are no reason to refuse: this is a single line without "=", kept but without
  // meaning.
  EXPECT_TRUE(ProfileDocument::Parse(std::string(1000, '\xFF')));
}

}  // namespace
}  // namespace kv::platform
