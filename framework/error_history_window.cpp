/*
 * Describes the history window: an image, a two-column list and a row of hidden buttons, built
 * once and shared. HistoryButtonLabel supplies the text for a button bit.
 */
#include "framework/error_history_window.h"

#include <string>

namespace kv::framework {

namespace {

platform::WindowDefinition Build() {
  using platform::ControlDefinition;
  using platform::ControlKind;
  platform::WindowDefinition w;
  w.caption = "Error";
  w.resizable = false;

  ControlDefinition image;
  image.kind = ControlKind::kImage;
  image.use_name = "?IMAGE1";
  image.use = kHistoryImage;
  w.controls.push_back(image);

  ControlDefinition list;
  list.kind = ControlKind::kList;
  list.use_name = "?LIST1";
  list.use = kHistoryList;
  list.columns = {{"Message", 217, 255}, {"Category", 42, 255}};
  w.controls.push_back(list);

  for (int i = 1; i <= kHistoryButtonCount; ++i) {
    ControlDefinition button;
    button.kind = ControlKind::kButton;
    button.text = "Button " + std::to_string(i);
    button.use_name = "?BUTTON" + std::to_string(i);
    // Identifiers fall as the button number rises: button 1 gets kHistoryLeftmostButton, button 2
    // one less.
    button.use = kHistoryLeftmostButton + 1 - i;
    // Stays hidden until a message offers it.
    button.hidden = true;
    w.controls.push_back(button);
  }
  return w;
}

}  // namespace

const platform::WindowDefinition& ErrorHistoryWindowDefinition() {
  // Built on first use and never deleted, so references stay valid even during program exit.
  static const platform::WindowDefinition* const definition =
      new platform::WindowDefinition(Build());
  return *definition;
}

// Expects a single bit; a combined mask such as 6 gets the empty label.
std::string_view HistoryButtonLabel(uint32_t bit) {
  switch (bit) {
    case 1: return "O&k";
    case 2: return "&Yes";
    case 4: return "&No";
    case 8: return "&Abort";
    case 16: return "&Retry";
    case 32: return "&Ignore";
    case 64: return "&Cancel";
    case 128: return "&Help";
    default: return "";
  }
}

}  // namespace kv::framework
