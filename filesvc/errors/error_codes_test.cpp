/*
 * Checks the mapping from codes to messages: exact built-in texts, the fallback for codes without
 * one, the effect of overrides and the length limit. The first tests run over tables of expected
 * texts and of codes that have none, while the later ones set an override and look at what
 * MessageForCode then returns. Overrides are shared state outside the test objects, so the fixture
 * clears them around each test. The expected texts are written out again instead of being taken
 * from the implementation, so a changed text there shows up as a failure.
 */
#include "filesvc/errors/error_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "filesvc/errors/message_overrides.h"

namespace kv::filesvc {
namespace {

// Pairs a code with the literal text expected for it; also used for the list of named codes.
struct CodeAndText {
  int32_t code;
  const char* text;
};

// The table as users see it: file and driver codes, operating-system codes,
// and the other facilities' texts.
const CodeAndText kKnownTexts[] = {
    {2, "File Not Found"},
    {3, "Path Not Found"},
    {4, "Too Many Open Files"},
    {5, "Access Denied"},
    {7, "Memory Corrupted"},
    {8, "Insufficient Memory"},
    {15, "Bad drive"},
    {30, "Entry Not Found"},
    {32, "File Is Already Locked"},
    {33, "Record Not Available"},
    {35, "Record Not Found"},
    {36, "Invalid Data File"},
    {37, "File Not Open"},
    {38, "Invalid Key File"},
    {40, "Creates Duplicate Key"},
    {43, "Record Is Already Held"},
    {45, "Invalid Filename"},
    {46, "Key File Must Be Rebuilt"},
    {47, "Invalid Record Declaration"},
    {48, "Unable To Log Transaction"},
    {52, "File Already Open"},
    {53, "Invalid Marvane File"},
    {54, "No Create Attribute"},
    {55, "File Must Be Shared"},
    {56, "LOGOUT Already Active"},
    {57, "Invalid Memo File"},
    {63, "Exclusive Access Required"},
    {64, "Sharing Violation"},
    {65, "Unable To ROLLBACK Transaction"},
    {73, "Memo File Missing"},
    {75, "Invalid Field Type Descriptor"},
    {76, "Invalid Index String"},
    {77, "Unable To Access Index"},
    {78, "Invalid Number Of Parameters"},
    {79, "Unsupported Data Type In File"},
    {80, "Unsupported File Driver Function"},
    {81, "Unknown Error Posted"},
    {88, "Invalid Key Length"},
    {89, "Record Changed By Another Station"},
    {90, "File System Error"},
    {91, "LOGOUT Not Active"},
    {92, "BUILD In Progress"},
    {93, "BUILD Cancelled"},
    {95, "Server Not Found"},
    {96, "Remote Object Not Found"},
    {97, "Stream Error"},
    {301, "Invalid Function"},
    {305, "Access Denied"},
    {313, "Invalid Data"},
    {315, "Invalid Drive"},
    {316, "Invalid Operation For Current Directory"},
    {326, "Not DOS Disk"},
    {332, "Sharing Violation"},
    {339, "Handle Disk Full"},
    {350, "Not Supported "},
    {351, "REM Not List"},
    {357, "Adapter/Hardware Failure"},
    {372, "Network Redirection Paused"},
    {380, "File Already Exists"},
    {388, "Network Write Fault"},
    {390, "System Component Not Loaded"},
    {391, "Unknown Error"},
    {401, "Stack overflow"},
    {402, "Index out of range"},
    {403, "Pure Virtual Function Called"},
    {501, "Internal error 01"},
    {509, "Internal error 09"},
    {510, "Internal error 10"},
    {515, "Internal error 15"},
    {520, "Unable to open WINDOW"},
    {521, "Window is already open"},
    {522, "ACCEPT loop requires a window"},
    {601, "Invalid DDE channel"},
    {1010, "Invalid expression for EVALUATE"},
    {1011, "BIND has not been called for"},
};

// Codes inside and around the table's ranges that have no text.
const int32_t kCodesWithoutText[] = {
    INT32_MIN, -1, 0,   1,   6,   9,   31,  34,  39,  98,   99,   100,
    300,       314, 340, 349, 373, 379, 389, 392, 400, 404, 412,  500,
    516,       519, 523, 545, 600, 602, 605, 1009, 1012, 1015, INT32_MAX,
};

// MessageOverrides is reached through static calls, so an override set in one test would still be
// in force in the next. Clearing before and after keeps the tests independent of their order and
// leaves no override behind for other tests in the same program.
class ErrorCodesTest : public ::testing::Test {
 protected:
  void SetUp() override { MessageOverrides::Clear(); }
  void TearDown() override { MessageOverrides::Clear(); }
};

TEST_F(ErrorCodesTest, BuiltinTextsAreExact) {
  for (const CodeAndText& entry : kKnownTexts) {
    // Adds the code to any failure message, which would otherwise not tell which row of the loop
    // failed.
    SCOPED_TRACE(entry.code);
    // Must be an ASSERT: the next line dereferences the optional, and an EXPECT would carry on
    // with an empty one.
    ASSERT_TRUE(BuiltinErrorText(entry.code).has_value());
    // Compares contents, not pointers, so even the trailing blank of 350 has to match.
    EXPECT_EQ(*BuiltinErrorText(entry.code), entry.text);
    // With no override set, the full lookup must agree with the table.
    EXPECT_EQ(MessageForCode(entry.code), entry.text);
  }
}

// The list takes codes next to and between the defined ones, such as 314 and 1012, and both ends
// of the int32_t range, so it covers a search that stops at a wrong row or runs past the last.
TEST_F(ErrorCodesTest, CodesWithoutTextFallBackToUnknownErrorPosted) {
  for (const int32_t code : kCodesWithoutText) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(BuiltinErrorText(code).has_value());
    // 0 has no built-in text either, but its message carries no number.
    if (code == 0) continue;  // 0 is looked up as 81, see below
    EXPECT_EQ(MessageForCode(code),
              "Unknown Error Posted : " + std::to_string(code));
  }
}

TEST_F(ErrorCodesTest, NoErrorIsLookedUpAsUnknownErrorPosted) {
  EXPECT_EQ(MessageForCode(kNoError), "Unknown Error Posted");
}

TEST_F(ErrorCodesTest, CallbackRefusalHasNoBuiltinText) {
  EXPECT_EQ(MessageForCode(kCallbackRefused), "Unknown Error Posted : 100");
}

// Ties the enumerators to their texts, so a wrong value in the enum is noticed even when the table
// is right.
TEST_F(ErrorCodesTest, NamedCodesCarryTheirTexts) {
  const CodeAndText named[] = {
      {kFileNotFound, "File Not Found"},
      {kAccessDenied, "Access Denied"},
      {kRecordNotAvailable, "Record Not Available"},
      {kRecordNotFound, "Record Not Found"},
      {kInvalidDataFile, "Invalid Data File"},
      {kFileNotOpen, "File Not Open"},
      {kDuplicateKey, "Creates Duplicate Key"},
      {kInvalidRecordDeclaration, "Invalid Record Declaration"},
      {kUnsupportedFunction, "Unsupported File Driver Function"},
      {kRecordChanged, "Record Changed By Another Station"},
      {kFileSystemError, "File System Error"},
      {kStreamError, "Stream Error"},
  };
  for (const CodeAndText& entry : named) {
    SCOPED_TRACE(entry.code);
    EXPECT_EQ(MessageForCode(entry.code), entry.text);
  }
}

TEST_F(ErrorCodesTest, OverrideReplacesBuiltinText) {
  MessageOverrides::Set(kRecordNotFound, "Satz nicht gefunden");
  EXPECT_EQ(MessageForCode(kRecordNotFound), "Satz nicht gefunden");
  // The override must not leak into the built-in lookup, nor, as the next check shows, into other
  // codes.
  EXPECT_EQ(*BuiltinErrorText(kRecordNotFound), "Record Not Found");
  EXPECT_EQ(MessageForCode(kFileNotFound), "File Not Found");
}

// kCallbackRefused has no row in the table, so this passes only if overrides are consulted
// independently of it.
TEST_F(ErrorCodesTest, OverrideGivesTextToCodeWithoutOne) {
  MessageOverrides::Set(kCallbackRefused, "Refused by the file handler");
  EXPECT_EQ(MessageForCode(kCallbackRefused), "Refused by the file handler");
}

// Code 0 shows the override of 81 alone, while an unknown code gets it with the separator and
// number added.
TEST_F(ErrorCodesTest, OverrideOfUnknownErrorPostedShapesFallbackAndCodeZero) {
  MessageOverrides::Set(kUnknownErrorPosted, "Unbekannter Fehler");
  EXPECT_EQ(MessageForCode(kNoError), "Unbekannter Fehler");
  EXPECT_EQ(MessageForCode(777), "Unbekannter Fehler : 777");
}

TEST_F(ErrorCodesTest, MessagesNeverExceed255Characters) {
  // 300 characters are cut to 255 on the direct path, where the override is the whole message.
  MessageOverrides::Set(kRecordNotFound, std::string(300, 'x'));
  EXPECT_EQ(MessageForCode(kRecordNotFound), std::string(255, 'x'));

  // Here the fallback is cut: 254 characters plus " : 12345" make 262, so the first blank of the
  // separator is all that remains of the suffix.
  MessageOverrides::Set(kUnknownErrorPosted, std::string(254, 'u'));
  const std::string fallback = MessageForCode(12345);
  EXPECT_EQ(fallback.size(), 255u);
  EXPECT_EQ(fallback, std::string(254, 'u') + " ");
}

TEST_F(ErrorCodesTest, ClearedOverridesRestoreBuiltinTexts) {
  MessageOverrides::Set(kRecordNotFound, "gone");
  // Cleared within the test itself, as the fixture's own clearing would come too late to be
  // observed.
  MessageOverrides::Clear();
  EXPECT_EQ(MessageForCode(kRecordNotFound), "Record Not Found");
}

}  // namespace
}  // namespace kv::filesvc
