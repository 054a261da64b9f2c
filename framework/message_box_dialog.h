// MessageBoxDialog: the window procedure that shows a message in the
// error-history window, together with the history it belongs to.
//
// Init opens the window and shows the caption, one button per bit of the
// button set and the icon; its ErrorHistoryView component fills the list; a
// pressed button ends the event loop with its value in MSGRVAL, and Kill
// closes the window. Closing the window any other way leaves MSGRVAL at the
// default button. The buttons fill the row from the right, the highest value
// rightmost, so that they read OK, Yes, No, Abort, Retry, Ignore, Cancel, Help
// from left to right. An icon number of 0 shows the information icon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/error_history_view.h"
#include "framework/window_procedure.h"
#include "platform/window_system.h"

namespace kv::framework {

class ErrorReporter;

class MessageBoxDialog : public WindowProcedure {
 public:
  MessageBoxDialog(platform::WindowSystem& ws, ErrorReporter& err, std::string_view caption,
                   int32_t icon, uint32_t buttons, uint32_t default_button);

  uint8_t Init() override;
  uint8_t Kill() override;
  uint8_t HandleAccepted() override;
  // Added after the base operations.
  virtual void SetupIcon();

  // Fields, in declaration order.
  int32_t BUTTONTYPES;
  std::string CAPTION;
  ErrorReporter& ERR;
  int32_t ICON;
  ErrorHistoryView* HISTORYHANDLER = nullptr;
  int32_t MSGBUTTONS = 0;
  int32_t MSGBUTTONID[8] = {};
  int32_t MSGRVAL;
  int32_t STYLE = 0;
  platform::WindowId WIN = 0;
};

}  // namespace kv::framework
