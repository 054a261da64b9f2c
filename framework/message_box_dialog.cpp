/*
 * Turns a set of button bits into a row of window buttons, and a pressed button back into its bit.
 * Init records each bit in MSGBUTTONID in the order the controls are filled, and HandleAccepted
 * searches that table by control number. Each event-loop override runs the base step first and
 * stops if it answers anything but kHandlerGoOn. HISTORYHANDLER has to be set before Init, which
 * registers it and gives it the window.
 */
#include "framework/message_box_dialog.h"

#include "framework/error_history_window.h"
#include "platform/icon_code.h"

namespace kv::framework {

MessageBoxDialog::MessageBoxDialog(platform::WindowSystem& ws, ErrorReporter& err,
                                   std::string_view caption, int32_t icon, uint32_t buttons,
                                   uint32_t default_button)
    : WindowProcedure(ws),
      BUTTONTYPES(static_cast<int32_t>(buttons)),
      CAPTION(caption),
      ERR(err),
      ICON(icon),
      MSGRVAL(static_cast<int32_t>(default_button)) {}

uint8_t MessageBoxDialog::Init() {
  const uint8_t level = WindowProcedure::Init();
  if (level != kHandlerGoOn) return level;
  if (HISTORYHANDLER != nullptr) AddComponent(*HISTORYHANDLER);
  OpenWindow(ErrorHistoryWindowDefinition(), 0);
  WIN = MYWINDOW;
  if (WIN == 0) return kHandlerEndLoop;
  if (HISTORYHANDLER != nullptr) HISTORYHANDLER->SetWindow(WIN);
  platform::WindowSystem& ws = window_system();
  if (!CAPTION.empty()) ws.SetCaption(WIN, CAPTION);
  // Buttons 24 put 16 in slot 1, on the rightmost control, and 8 in slot 2, on the next control
  // number. Bits above 128 are ignored, so the eight slots suffice.
  for (uint32_t bit = 128; bit != 0; bit >>= 1) {
    if ((static_cast<uint32_t>(BUTTONTYPES) & bit) == 0) continue;
    ++MSGBUTTONS;
    MSGBUTTONID[MSGBUTTONS - 1] = static_cast<int32_t>(bit);
    const platform::UseNumber control = kHistoryRightmostButton - 1 + MSGBUTTONS;
    ws.SetControlText(WIN, control, HistoryButtonLabel(bit));
    if (static_cast<int32_t>(bit) == MSGRVAL) {
      ws.SetDefaultButton(WIN, control);
      ws.Select(WIN, control);
    }
    ws.ShowControl(WIN, control, true);
  }
  SetupIcon();
  return kHandlerGoOn;
}

void MessageBoxDialog::SetupIcon() {
  // The range is tested before narrowing to 16 bits; otherwise 65537 would pass as icon 1.
  const bool standard = ICON > 0 && ICON <= 0xFFFF;
  const uint16_t number = standard ? static_cast<uint16_t>(ICON) : platform::kIconInformation;
  window_system().SetImage(WIN, kHistoryImage, platform::StandardIconCode(number));
}

uint8_t MessageBoxDialog::HandleAccepted() {
  const uint8_t level = WindowProcedure::HandleAccepted();
  if (level != kHandlerGoOn) return level;
  const platform::UseNumber control = CurrentEvent().control;
  for (int32_t i = 1; i <= MSGBUTTONS; ++i) {
    if (control == kHistoryRightmostButton - 1 + i) {
      MSGRVAL = MSGBUTTONID[i - 1];
      return kHandlerEndLoop;
    }
  }
  return kHandlerGoOn;
}

uint8_t MessageBoxDialog::Kill() {
  const uint8_t level = WindowProcedure::Kill();
  if (level != kHandlerGoOn) return level;
  CAPTION.clear();
  // WIN is still 0 when Init ended before a window opened.
  if (WIN != 0) window_system().CloseWindow(WIN);
  return kHandlerGoOn;
}

}  // namespace kv::framework
