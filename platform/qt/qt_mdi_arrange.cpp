/*
 * Lines up minimised child windows and fills the window list of a menu. Both functions walk the
 * area's child windows in creation order, so places and numbers stay steady when another window
 * becomes active.
 */
#include "platform/qt/qt_mdi_arrange.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

namespace kv::platform::qt {

void ArrangeIcons(QMdiArea* area) {
  if (area == nullptr) return;
  const QRect space = area->viewport()->rect();
  int x = 0;
  // QRect's bottom() is the last row inside: for a height of 300 it is 299, so `bottom` is 300 and
  // an icon 30 high goes to y = 270.
  int bottom = space.bottom() + 1;
  int row_height = 0;
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isMinimized() || sub->isHidden()) continue;
    const QSize size = sub->size();
    // With a width of 400 and icons 160 wide, the third would end at 480 and starts a new row. The
    // test for x > 0 keeps an icon wider than the area from leaving an empty row.
    if (x > 0 && x + size.width() > space.width()) {
      x = 0;
      bottom -= row_height;
      row_height = 0;
    }
    sub->move(x, bottom - size.height());
    x += size.width();
    row_height = std::max(row_height, size.height());
  }
}

void AddWindowList(QMenu* menu, QMdiArea* area) {
  if (area == nullptr) return;
  const QList<QMdiSubWindow*> windows = area->subWindowList(QMdiArea::CreationOrder);
  if (windows.isEmpty()) return;
  menu->addSeparator();
  int number = 0;
  for (QMdiSubWindow* sub : windows) {
    ++number;
    // Shortcuts stop at 9, since "&10" would claim the 1 again.
    const QString prefix = number < 10 ? QString("&%1 ").arg(number) : QString("%1 ").arg(number);
    QString title = sub->windowTitle();
    // Doubled, an "&" in a title is shown as itself instead of marking a shortcut.
    title.replace('&', "&&");
    QAction* entry = menu->addAction(prefix + title);
    entry->setCheckable(true);
    entry->setChecked(sub == area->activeSubWindow());
    // The child window may be gone by the time its entry is chosen; the QPointer is null then and
    // nothing happens.
    QObject::connect(entry, &QAction::triggered, area, [area, target = QPointer<QMdiSubWindow>(sub)] {
      if (target == nullptr) return;
      if (target->isMinimized()) target->showNormal();
      area->setActiveSubWindow(target);
    });
  }
}

}  // namespace kv::platform::qt
