#include "platform/qt/qt_menus.h"

#include <QMenu>
#include <QMenuBar>
#include <QVariant>

#include "platform/qt/qt_text.h"

namespace kv::platform::qt {

namespace {

constexpr char kUseProperty[] = "kvUseNumber";

void Describe(QAction* action, UseNumber use, const std::string& status_text) {
  action->setProperty(kUseProperty, QVariant::fromValue(use));
  if (!status_text.empty()) action->setStatusTip(ToQt(status_text));
}

QAction* FindIn(const QList<QAction*>& actions, UseNumber use) {
  for (QAction* action : actions) {
    const QVariant stored = action->property(kUseProperty);
    // Separators and window list entries carry no such property; the validity test keeps them from
    // being read as number 0.
    if (stored.isValid() && stored.value<UseNumber>() == use) return action;
    // The search goes down into a menu before it moves on to the next entry, and the first match
    // wins.
    if (QMenu* menu = action->menu()) {
      if (QAction* found = FindIn(menu->actions(), use)) return found;
    }
  }
  return nullptr;
}

void AddItems(QMenu* qmenu, const Menu& menu, const MenuHandlers& handlers) {
  for (const MenuItem& item : menu.items) {
    if (item.separator) {
      qmenu->addSeparator();
      continue;
    }
    QAction* action = qmenu->addAction(ToQtMnemonic(item.text));
    Describe(action, item.use, item.status_text);
    QObject::connect(action, &QAction::triggered, action, [item, chosen = handlers.chosen] {
      if (chosen) chosen(item);
    });
  }
}

}  // namespace

void BuildMenuBar(QMenuBar* bar, const std::vector<Menu>& menus, const MenuHandlers& handlers) {
  for (const Menu& menu : menus) {
    QMenu* qmenu = bar->addMenu(ToQtMnemonic(menu.text));
    Describe(qmenu->menuAction(), menu.use, menu.status_text);
    AddItems(qmenu, menu, handlers);
    if (menu.action == StandardAction::kWindowList) {
      // The list is rebuilt on every opening: the entries after the items.
      const int fixed = static_cast<int>(qmenu->actions().size());
      QObject::connect(qmenu, &QMenu::aboutToShow, qmenu,
                       [qmenu, fixed, list = handlers.list_windows] {
                         while (qmenu->actions().size() > fixed) {
                           QAction* extra = qmenu->actions().back();
                           qmenu->removeAction(extra);
                           extra->deleteLater();
                         }
                         if (list) list(qmenu);
                       });
    } else if (menu.action != StandardAction::kNone) {
      QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [menu, opened = handlers.opened] {
        if (opened) opened(menu);
      });
    }
  }
}

QAction* FindMenuAction(QMenuBar* bar, UseNumber use) {
  // Describe stores a use-number of 0 like any other, so a search for 0 could return an entry that
  // has no number of its own.
  if (use == 0) return nullptr;
  return FindIn(bar->actions(), use);
}

}  // namespace kv::platform::qt
