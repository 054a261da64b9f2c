// The menu bar of a window, built from its definition.
//
// Every menu and item keeps its text with its "&" shortcut mark, and its
// status text as the status tip, which the window's status bar shows while
// the entry is highlighted. Choosing an item reports the item; a menu whose
// entry carries the window-list action lists the frame's child windows below
// its items each time it opens, and a menu carrying any other standard action
// reports it when it opens. Main thread only.
#pragma once

#include <QAction>
#include <functional>
#include <vector>

#include "platform/window_definition.h"

class QMenu;
class QMenuBar;

namespace kv::platform::qt {

struct MenuHandlers {
  // An item was chosen.
  std::function<void(const MenuItem& item)> chosen;
  // A menu with a standard action other than the window list was opened.
  std::function<void(const Menu& menu)> opened;
  // Appends the window list to a menu that is opening.
  std::function<void(QMenu* menu)> list_windows;
};

// Fills `bar` with the definition's menus.
void BuildMenuBar(QMenuBar* bar, const std::vector<Menu>& menus, const MenuHandlers& handlers);

// The action of the menu or item with this use-number, nullptr for none.
QAction* FindMenuAction(QMenuBar* bar, UseNumber use);

}  // namespace kv::platform::qt
