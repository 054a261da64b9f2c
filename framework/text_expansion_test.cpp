/*
 * Feeds hand-built statuses to ExpandMessage and plain strings to ReplacePlaceholder, and compares
 * the resulting text. StatusWith copies a Values into the status's V group, so a table row names
 * just the fields it needs. Separate tests cover the sources outside that struct, the width limit
 * and where the search resumes.
 */
#include "framework/text_expansion.h"

#include <gtest/gtest.h>

#include <string>

namespace kv::framework {
namespace {

// Designated initializers must follow the order of these members, so moving one breaks the rows
// that name it out of turn.
struct Values {
  const char* file = "";
  const char* key = "";
  const char* message = "";
  const char* error = "";
  int32_t code = 0;
  const char* file_error = "";
  const char* file_error_code = "0";
};

ErrorStatus StatusWith(const char* text, const Values& values) {
  ErrorStatus status;
  status.V.errorBuffer.message = text;
  status.V.fileName = values.file;
  status.V.keyName = values.key;
  status.V.messageText = values.message;
  status.V.saveError = values.error;
  status.V.saveErrorCode = values.code;
  status.V.saveFileError = values.file_error;
  status.V.saveFileErrorCode = values.file_error_code;
  return status;
}

TEST(TextExpansionTest, PlaceholdersAreFilledInTheirOrder) {
  struct Case {
    const char* message;
    Values values;
    const char* expected;
  };
  // Three rows have values that look like placeholders. "x %Message y" is inserted once, because
  // the search resumes behind it. "%File" put in for %Message stays, because the %File pass has
  // already run. "%file" for %File changes nothing, because the two are equal when case is
  // ignored.
  const Case cases[] = {
      {"Adding this record creates a duplicate entry for the key: %Message",
       {.message = "by State"},
       "Adding this record creates a duplicate entry for the key: by State"},
      {"%ErrorText", {.error = "Creates Duplicate Key", .code = 40}, "Creates Duplicate Key (40)"},
      {"%ErrorText",
       {.error = "File System Error", .code = 90, .file_error = "Access is denied",
        .file_error_code = "5"},
       "Access is denied (5)"},
      {"%ErrorText",
       {.error = "Refused", .code = 100, .file_error = "No", .file_error_code = "X1"},
       "No (X1)"},
      {"%FileErrorCode|%FileError|%File|%file",
       {.file = "STATES", .file_error = "Bad page", .file_error_code = "E7"},
       "E7|Bad page|STATES|STATES"},
      {"%ErrorCode/%ErrorText/%Error", {.error = "Boom", .code = 33}, "33/Boom (33)/Boom"},
      {"%KEY and %key", {.key = "by State"}, "by State and by State"},
      {"[%Field][%Procedure][%Category]", {}, "[][][]"},
      {"%Message", {.message = "x %Message y"}, "x %Message y"},
      {"%Message%Message", {.message = "%File"}, "%File%File"},
      {"%previous stays", {}, "%previous stays"},
      {"%File", {.file = "%file"}, "%File"},
      {"no placeholders", {.file = "F"}, "no placeholders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Turns true only if the callback runs. No row holds %Previous in exactly that case, so it
    // must stay false, even for the %previous row.
    bool asked = false;
    const std::string out =
        ExpandMessage(StatusWith(c.message, c.values), "", [&] {
          asked = true;
          return std::string("PREV");
        });
    EXPECT_EQ(out, c.expected);
    EXPECT_FALSE(asked);
  }
}

TEST(TextExpansionTest, ProcedureCategoryAndPreviousComeFromTheirSources) {
  ErrorStatus status = StatusWith("%Procedure in %Category after: %Previous", {.file = "F"});
  status.V.errorBuffer.category = InternedString("Keys");
  const std::string out =
      ExpandMessage(status, "Main", [] { return std::string("stored %File"); });
  // The stored text keeps its %File although the status names file F, because that pass ran before
  // the one for %Previous.
  EXPECT_EQ(out, "Main in Keys after: stored %File");
}

TEST(TextExpansionTest, TheWorkingTextIsCutAtItsWidth) {
  const std::string value(kStatusTextWidth, 'v');
  std::string message;
  // For the result to be nothing but v, the ten values must fill all 1999 characters, so
  // kStatusTextWidth has to be at least 200.
  for (int i = 0; i < 10; ++i) message += "%Message";
  ErrorStatus status = StatusWith(message.c_str(), {});
  status.V.messageText = value;
  const std::string out = ExpandMessage(status, "", {});
  EXPECT_EQ(out, std::string(kExpandedTextWidth, 'v'));

  // Here the message itself is too long and is cut before the first placeholder is looked for.
  status.V.errorBuffer.message = std::string(3000, 'm');
  EXPECT_EQ(ExpandMessage(status, "", {}).size(), kExpandedTextWidth);
}

TEST(TextExpansionTest, ReplacingGoesOnAfterEachInsertedValue) {
  std::string text = "a%Xb%xc";
  // The first insertion at 1 is four characters long, so the search resumes at 5, behind both new
  // %X, and finds the old %x at 6.
  ReplacePlaceholder(text, "%X", "%X%X");
  EXPECT_EQ(text, "a%X%Xb%X%Xc");
  text = "%Xtail";
  // The text is first cut to "%Xta", becomes "12345ta" and is cut again to "1234"; the resume
  // position 5 then ends the loop.
  ReplacePlaceholder(text, "%X", "12345", 4);
  EXPECT_EQ(text, "1234");
}

}  // namespace
}  // namespace kv::framework
