// MessageBoxRequest: what a message box shows and which answers it offers.
//
// A message box shows a text (a "|" starts a new line), a caption and an icon,
// and offers either a set of standard buttons, given as bits whose values also
// name the answer, or a list of button labels, answered by the 1-based position
// of the label chosen. One button is the default: the answer of a box that is
// answered without a choice.
//
// ResolveMessageBox turns a request into the buttons a back end shows. It
// guarantees at least one button, and a default that is one of them: a request
// without buttons gets OK, a default outside the set becomes the first button
// shown. Every back end returns one of the resolved values, so a caller never
// sees an answer it did not offer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::platform {

inline constexpr uint32_t kButtonOk = 1;
inline constexpr uint32_t kButtonYes = 2;
inline constexpr uint32_t kButtonNo = 4;
inline constexpr uint32_t kButtonAbort = 8;
inline constexpr uint32_t kButtonRetry = 16;
inline constexpr uint32_t kButtonIgnore = 32;
inline constexpr uint32_t kButtonCancel = 64;
inline constexpr uint32_t kButtonHelp = 128;

struct MessageBoxRequest {
  std::string text;     // Windows-1252; "|" breaks lines
  std::string caption;
  std::string icon;     // an icon code (icon_code.h); empty: no icon
  uint32_t buttons = 0; // bits above; ignored when labels are given
  std::vector<std::string> labels;  // own button labels, answered 1, 2, ...
  uint32_t default_button = 0;      // a button value; 0: the first button
  int32_t style = 0;                // passed on to the back end
};

struct BoxButton {
  uint32_t value;
  std::string label;  // "Ok", "Yes", ... or the request's own label
};

struct ResolvedMessageBox {
  std::vector<BoxButton> buttons;  // in the order shown, left to right
  uint32_t default_value = 0;      // one of buttons[].value
  std::vector<std::string> lines;  // the text split at "|"
};

ResolvedMessageBox ResolveMessageBox(const MessageBoxRequest& request);

// The label of a standard button value ("Ok" ... "Help"), "" for any other.
std::string_view StandardButtonLabel(uint32_t value);

// The text split at each "|": "a||b" -> {"a", "", "b"}.
std::vector<std::string> SplitMessageLines(std::string_view text);

}  // namespace kv::platform
