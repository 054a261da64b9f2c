// The clipboard actions cut, copy and paste on the control that has the
// keyboard focus.
//
// A text field (anything with Qt's cut, copy and paste slots) does its own
// clipboard work. A list copies its selected row, cells separated by tabs; a
// button copies its label. Lists, buttons and images hold what the program
// put there, so nothing is cut from them or pasted into them. The answer says
// what happened, for the status bar. Main thread only.
#pragma once

#include <QString>

#include "platform/window_definition.h"

class QWidget;

namespace kv::platform::qt {

// Carries out kCut, kCopy or kPaste on `focused` (may be null).
QString ClipboardAction(StandardAction action, QWidget* focused);

}  // namespace kv::platform::qt
