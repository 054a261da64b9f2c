/*
 * Checks how a message box request turns into buttons, a default and text lines, and how standard
 * icon codes map to numbers and names. The button cases form a table: a row fills a request, and
 * Shown flattens the resolved box into one string, so a single comparison covers labels, values,
 * order and the default mark. The icon tests go from number to code and back, then try near
 * misses.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/icon_code.h"

namespace kv::platform {
namespace {

std::string Shown(const ResolvedMessageBox& box) {
  std::string out;
  for (const BoxButton& button : box.buttons) {
    out += (out.empty() ? "" : " ") + button.label + "=" + std::to_string(button.value);
    // A default value that matches no button leaves no star, so the expected strings also prove
    // that the default is one of the buttons shown.
    if (button.value == box.default_value) out += "*";
  }
  return out;
}

// Rows with labels expect values counted from 1 in label order; rows without expect each button's
// own bit. A default that is not offered falls back to the first button: labels One and Two with
// default 7 give "One=1* Two=2".
TEST(MessageBoxTest, ButtonsAndDefaultResolve) {
  const struct {
    uint32_t buttons;
    std::vector<std::string> labels;
    uint32_t default_button;
    const char* shown;
  } cases[] = {
      {0, {}, 0, "Ok=1*"},
      {kButtonOk, {}, kButtonOk, "Ok=1*"},
      {kButtonYes | kButtonNo, {}, kButtonYes, "Yes=2* No=4"},
      {kButtonYes | kButtonNo, {}, kButtonNo, "Yes=2 No=4*"},
      {kButtonYes | kButtonNo | kButtonCancel, {}, kButtonCancel, "Yes=2 No=4 Cancel=64*"},
      {kButtonYes | kButtonNo, {}, kButtonOk, "Yes=2* No=4"},     // default not offered
      {kButtonOk | kButtonHelp, {}, 0, "Ok=1* Help=128"},
      {0x100 | kButtonRetry, {}, 0, "Retry=16*"},                  // unknown bits ignored
      {0x300, {}, 0x100, "Ok=1*"},                                 // only unknown bits
      {kButtonOk, {"&Save", "&Discard", "Cancel"}, 2, "&Save=1 &Discard=2* Cancel=3"},
      {0, {"One", "Two"}, 7, "One=1* Two=2"},
  };
  for (const auto& c : cases) {
    MessageBoxRequest request;
    request.buttons = c.buttons;
    request.labels = c.labels;
    request.default_button = c.default_button;
    EXPECT_EQ(Shown(ResolveMessageBox(request)), c.shown) << c.shown;
  }
}

// Each bar ends one line and starts another, so n bars give n + 1 lines, and an empty text still
// gives one empty line.
TEST(MessageBoxTest, BarsBreakLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"Error adding a state.||The errorcode is 40",
       {"Error adding a state.", "", "The errorcode is 40"}},
      {"one line", {"one line"}},
      {"", {""}},
      {"|", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitMessageLines(c.text), c.lines) << c.text;
  MessageBoxRequest request;
  request.text = "a|b";
  EXPECT_EQ(ResolveMessageBox(request).lines, (std::vector<std::string>{"a", "b"}));
}

TEST(IconCodeTest, StandardCodesCarryTheirNumber) {
  const std::string question("\xFF\x01\x02\x7F", 4);
  EXPECT_EQ(StandardIconCode(kIconQuestion), question);
  EXPECT_EQ(StandardIconNumber(question), kIconQuestion);
  EXPECT_EQ(StandardIconName(kIconQuestion), "question");
  const struct {
    uint16_t number;
    const char* name;
  } icons[] = {{kIconError, "error"}, {kIconExclamation, "exclamation"},
               {kIconInformation, "information"}, {kIconApplication, "application"}};
  for (const auto& icon : icons) {
    EXPECT_EQ(StandardIconNumber(StandardIconCode(icon.number)), icon.number);
    EXPECT_EQ(StandardIconName(icon.number), icon.name);
  }
  EXPECT_EQ(StandardIconName(0x1234), "");
}

TEST(IconCodeTest, OtherTextsAreNoStandardCode) {
  // The explicit length 5 keeps the trailing NUL; a plain C string would stop before it and become
  // the valid four-byte code.
  const std::string not_codes[] = {"", std::string("\xFF\x01\x02", 3),
                                   std::string("\xFF\x02\x02\x7F", 4),
                                   std::string("\xFE\x01\x02\x7F", 4),
                                   std::string("\xFF\x01\x02\x7F\x00", 5), "app.ico"};
  for (const std::string& text : not_codes) EXPECT_FALSE(StandardIconNumber(text)) << text;
}

}  // namespace
}  // namespace kv::platform
