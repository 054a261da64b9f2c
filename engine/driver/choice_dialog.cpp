/*
 * Puts a list of answers before the user and turns window events into the chosen string or
 * nothing. AskChoice opens the window that ChoiceWindow describes, fills its list and then handles
 * events until one settles the question. The control numbers tie these steps together: those given
 * in the description also address the list and identify the button pressed. SplitChoices stands
 * apart and makes a vector of items from one string.
 */
#include "engine/driver/choice_dialog.h"

#include "platform/window_definition.h"
#include "platform/window_event.h"
#include "platform/window_system.h"

namespace kv::engine {

namespace {

platform::WindowDefinition ChoiceWindow(const std::string& caption, const std::string& prompt) {
  platform::WindowDefinition window;
  window.caption = caption;
  platform::ControlDefinition list;
  list.kind = platform::ControlKind::kList;
  list.use_name = kChoiceListName;
  list.use = kChoiceList;
  list.columns = {{prompt, 120, 255}};
  platform::ControlDefinition ok;
  ok.kind = platform::ControlKind::kButton;
  ok.text = "&OK";
  ok.use_name = kChoiceOkName;
  ok.use = kChoiceOk;
  platform::ControlDefinition cancel;
  cancel.kind = platform::ControlKind::kButton;
  cancel.text = "Cancel";
  cancel.use_name = kChoiceCancelName;
  cancel.use = kChoiceCancel;
  window.controls = {list, ok, cancel};
  return window;
}

}  // namespace

// Empty parts are kept: "A||B" gives A, an empty item and B, and "A|" gives A and an empty item.
std::vector<std::string> SplitChoices(const std::string& items) {
  std::vector<std::string> out;
  if (items.empty()) return out;
  size_t start = 0;
  for (size_t bar; (bar = items.find('|', start)) != std::string::npos; start = bar + 1) {
    out.push_back(items.substr(start, bar - start));
  }
  out.push_back(items.substr(start));
  return out;
}

std::optional<std::string> AskChoice(const std::string& caption, const std::string& prompt,
                                     const std::vector<std::string>& items) {
  platform::WindowSystem* ws = platform::ActiveWindowSystem();
  if (ws == nullptr || items.empty()) return std::nullopt;
  const platform::WindowId window = ws->OpenWindow(ChoiceWindow(caption, prompt));
  if (window == 0) return std::nullopt;
  platform::ListRows rows;
  for (const std::string& item : items) rows.push_back({item});
  ws->SetListRows(window, kChoiceList, rows);
  ws->SelectListRow(window, kChoiceList, 1);
  ws->SetDefaultButton(window, kChoiceOk);
  std::optional<std::string> answer;
  // When WaitEvent returns no event the loop ends with the answer still empty, which counts as a
  // cancel.
  while (std::optional<platform::WindowEvent> event = ws->WaitEvent(window)) {
    if (event->code == platform::kEventAccepted && event->control == kChoiceOk) {
      const int32_t row = ws->SelectedListRow(window, kChoiceList);
      // Rows count from 1, items from 0. Without a valid row, OK is ignored and the dialog stays
      // open.
      if (row < 1 || static_cast<size_t>(row) > items.size()) continue;
      answer = items[static_cast<size_t>(row) - 1];
      break;
    }
    if (event->code == platform::kEventAccepted && event->control == kChoiceCancel) break;
    if (event->code == platform::kEventCloseWindow || event->code == platform::kEventCloseDown) {
      break;
    }
    ws->DefaultAction(window, *event);
  }
  ws->CloseWindow(window);
  return answer;
}

}  // namespace kv::engine
