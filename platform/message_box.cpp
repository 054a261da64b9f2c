/*
 * Resolves a message box request into buttons, a default answer and lines of text, without keeping
 * state. The buttons are settled first, because the default is then picked from among them; the
 * text is split independently of both.
 */
#include "platform/message_box.h"

namespace kv::platform {

namespace {

// The order here is the order in which the buttons are shown.
constexpr uint32_t kStandardButtons[] = {kButtonOk,    kButtonYes,    kButtonNo,
                                         kButtonAbort, kButtonRetry,  kButtonIgnore,
                                         kButtonCancel, kButtonHelp};

std::vector<BoxButton> StandardButtons(uint32_t set) {
  std::vector<BoxButton> buttons;
  // Bits outside the table are ignored: 6 gives Yes and No, while 256 matches nothing and falls
  // back to Ok below.
  for (uint32_t value : kStandardButtons) {
    if ((set & value) != 0) buttons.push_back({value, std::string(StandardButtonLabel(value))});
  }
  if (buttons.empty()) buttons.push_back({kButtonOk, std::string(StandardButtonLabel(kButtonOk))});
  return buttons;
}

std::vector<BoxButton> LabelButtons(const std::vector<std::string>& labels) {
  std::vector<BoxButton> buttons;
  for (size_t i = 0; i < labels.size(); ++i) {
    // Values are positions, not bits: the third label answers 3, which is no standard button
    // value.
    buttons.push_back({static_cast<uint32_t>(i + 1), labels[i]});
  }
  return buttons;
}

}  // namespace

ResolvedMessageBox ResolveMessageBox(const MessageBoxRequest& request) {
  ResolvedMessageBox box;
  box.buttons = request.labels.empty() ? StandardButtons(request.buttons)
                                       : LabelButtons(request.labels);
  // The list is never empty here: StandardButtons adds Ok if needed, and LabelButtons runs only
  // with labels present. A requested default of 0 matches no button, so this first value stays.
  box.default_value = box.buttons.front().value;
  for (const BoxButton& button : box.buttons) {
    if (button.value == request.default_button) box.default_value = button.value;
  }
  box.lines = SplitMessageLines(request.text);
  return box;
}

std::string_view StandardButtonLabel(uint32_t value) {
  switch (value) {
    case kButtonOk: return "Ok";
    case kButtonYes: return "Yes";
    case kButtonNo: return "No";
    case kButtonAbort: return "Abort";
    case kButtonRetry: return "Retry";
    case kButtonIgnore: return "Ignore";
    case kButtonCancel: return "Cancel";
    case kButtonHelp: return "Help";
    default: return "";
  }
}

std::vector<std::string> SplitMessageLines(std::string_view text) {
  // Starting with one line keeps back() valid and makes an empty text yield one empty line; a
  // trailing "|" likewise ends in an empty line.
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '|') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

}  // namespace kv::platform
