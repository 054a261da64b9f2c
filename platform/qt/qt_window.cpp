/*
 * Builds one window from its definition, keeps its placement and turns what the user does to it
 * into events. The constructor makes and places the widgets and only then lets eventFilter watch
 * the outer one. The size and state setters first store what they are about to do in
 * reported_size_ and reported_state_, so that the Qt event that follows finds no difference and
 * posts nothing. normal_ holds the rectangle to return to; a position or size set while the window
 * is maximised or minimised goes there, and ApplyNormal puts it on the widget later.
 */
#include "platform/qt/qt_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "platform/qt/qt_menus.h"
#include "platform/qt/qt_text.h"

namespace kv::platform::qt {

namespace {

constexpr int32_t kFrameWidth = 800;
constexpr int32_t kFrameHeight = 560;
constexpr int32_t kWindowWidth = 400;
constexpr int32_t kWindowHeight = 240;
constexpr int kStatusMilliseconds = 4000;

int32_t OrDefault(int32_t value, int32_t fallback) {
  return value == kAbsentGeometry ? fallback : value;
}

// How much of a window's title bar must be on a screen for the user to take
// hold of it, and the height assumed for a title bar not yet drawn.
constexpr int kGripWidth = 48;
constexpr int kTitleHeight = 24;

}  // namespace

QPoint KeepOnScreen(const QRect& inner, const QMargins& frame) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return inner.topLeft();
  const int title = std::max(frame.top(), kTitleHeight);
  // The title bar is the strip above the inner rectangle. Without a known frame, an inner corner
  // at (0, 0) gives a strip from -24 to -1, off a screen that starts at 0; the clamping below then
  // still yields (0, 0) if the window fits.
  const QRect title_bar(inner.left() - frame.left(), inner.top() - title,
                        inner.width() + frame.left() + frame.right(), title);
  // A window narrower than the grip must show the whole width of its title bar.
  const int grip = std::min(kGripWidth, title_bar.width());
  for (const QScreen* screen : screens) {
    const QRect shown = screen->availableGeometry().intersected(title_bar);
    if (shown.width() >= grip && shown.height() > 0) return inner.topLeft();
  }
  // The nearest screen: the least distance from the window's centre.
  const QPoint centre = inner.center();
  const QScreen* nearest = screens.front();
  int64_t best = -1;
  for (const QScreen* screen : screens) {
    const QRect area = screen->availableGeometry();
    // The distance is 0 along an axis on which the centre lies within the screen: for a screen
    // from 0 to 799, a centre at 1000 gives 201, one at 500 gives 0.
    const int64_t dx = centre.x() < area.left()    ? area.left() - centre.x()
                       : centre.x() > area.right() ? centre.x() - area.right()
                                                   : 0;
    const int64_t dy = centre.y() < area.top()      ? area.top() - centre.y()
                       : centre.y() > area.bottom() ? centre.y() - area.bottom()
                                                    : 0;
    const int64_t distance = dx * dx + dy * dy;
    // -1 stands for no screen measured yet; of two equally near screens the earlier one stays.
    if (best < 0 || distance < best) {
      best = distance;
      nearest = screen;
    }
  }
  const QRect area = nearest->availableGeometry();
  const int left = area.left() + frame.left();
  const int top = area.top() + std::max(frame.top(), 0);
  // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 799, a frameless
  // window 300 wide can start at 500 at most.
  const int right = area.right() + 1 - frame.right() - inner.width();
  const int bottom = area.bottom() + 1 - frame.bottom() - inner.height();
  // A window larger than the screen keeps its top left corner on it.
  return QPoint(std::clamp(inner.left(), left, std::max(left, right)),
                std::clamp(inner.top(), top, std::max(top, bottom)));
}

namespace {

}  // namespace

QtWindow::QtWindow(WindowId id, const WindowDefinition& definition, QMdiArea* host,
                   WindowCallbacks callbacks)
    : id_(id),
      definition_(definition),
      callbacks_(std::move(callbacks)),
      main_(new QMainWindow),
      host_(host),
      controls_(
          [this](const ControlDefinition& button) {
            // A button with a standard action posts no kEventAccepted; it goes to the callback
            // alone.
            if (button.action != StandardAction::kNone) {
              callbacks_.standard_action(button.action);
            } else {
              callbacks_.post(kEventAccepted, button.use);
            }
          },
          [this](UseNumber list) { callbacks_.post(kEventNewSelection, list); }) {
  main_->setWindowTitle(ToQt(definition.caption));
  MenuHandlers handlers;
  handlers.chosen = [this](const MenuItem& item) {
    // An entry with neither a standard action nor a use-number does nothing.
    if (item.action != StandardAction::kNone) {
      callbacks_.standard_action(item.action);
    } else if (item.use != 0) {
      callbacks_.post(kEventAccepted, item.use);
    }
  };
  handlers.opened = [this](const Menu& menu) { callbacks_.standard_action(menu.action); };
  handlers.list_windows = [this](QMenu* menu) { callbacks_.list_windows(menu); };
  BuildMenuBar(main_->menuBar(), definition.menus, handlers);
  main_->statusBar();  // made now, so that status tips have somewhere to show
  BuildContent();

  if (host_ != nullptr) {
    QMdiSubWindow* sub = host_->addSubWindow(main_);
    // The area sets this attribute on a subwindow it makes itself. It is cleared because the
    // destructor deletes the subwindow, not a close.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setWindowTitle(main_->windowTitle());
    outer_ = sub;
  } else {
    outer_ = main_.data();
  }
  const bool frame = is_frame();
  // A definition of 300 by 200 whose content needs 320 by 180 opens at 320 by 200.
  const QSize size(OrDefault(definition.width, frame ? kFrameWidth : kWindowWidth),
                   OrDefault(definition.height, frame ? kFrameHeight : kWindowHeight));
  // Never smaller than its content needs: a window's buttons keep their
  // size from the first time it shows.
  const QSize fitted = size.expandedTo(outer_->minimumSizeHint());
  outer_->resize(fitted);
  // With both coordinates absent the place is left to Qt; with one absent, that one counts as 0.
  if (definition.x != kAbsentGeometry || definition.y != kAbsentGeometry) {
    MoveTo(QPoint(OrDefault(definition.x, 0), OrDefault(definition.y, 0)));
  }
  if (!definition.resizable) outer_->setFixedSize(fitted);
  // The corner is read back, since MoveTo may have put the window elsewhere than asked.
  normal_ = QRect(Corner(), fitted);
  reported_size_ = fitted;
  // Installed last, so that the sizing and placing above cannot post events.
  outer_->installEventFilter(this);
}

QtWindow::~QtWindow() {
  closing_ = true;
  if (outer_ != nullptr) {
    outer_->removeEventFilter(this);
    delete outer_.data();  // a subwindow takes its main window along
  }
  // For a top-level window outer_ and main_ are the same widget. The QPointer is null once that is
  // deleted, so nothing is deleted twice.
  if (main_ != nullptr) delete main_.data();
}

void QtWindow::BuildContent() {
  const bool frame = is_frame();
  if (definition_.controls.empty()) {
    if (frame) {
      area_ = new QMdiArea;
      main_->setCentralWidget(area_);
    } else {
      main_->setCentralWidget(new QWidget);
    }
    return;
  }
  auto* central = new QWidget;
  auto* body = new QVBoxLayout(central);
  auto* buttons = new QHBoxLayout;
  // The stretch comes first, so that it takes the spare width and pushes the buttons to the right.
  buttons->addStretch(1);
  controls_.Build(definition_.controls, body, buttons);
  bool has_list = false;
  for (const ControlDefinition& control : definition_.controls) {
    has_list = has_list || control.kind == ControlKind::kList;
  }
  if (frame) {
    area_ = new QMdiArea;
    // The area's stretch factor gives it the height the controls leave over.
    body->addWidget(area_, 1);
  } else if (!has_list) {
    body->addStretch(1);  // a list takes the room that is left; else nothing does
  }
  body->addLayout(buttons);
  main_->setCentralWidget(central);
}

void QtWindow::Show() {
  outer_->show();
  // Showing can move the window, so its corner is read again.
  normal_.moveTopLeft(Corner());
}

void QtWindow::Detach() {
  if (host_ == nullptr || outer_ == nullptr) return;
  auto* sub = static_cast<QMdiSubWindow*>(outer_.data());
  // Removal takes the subwindow from its parent, the area, which would otherwise delete it when
  // the frame goes. With host_ null, Corner, MoveTo and Raise then treat it as a top-level window.
  host_->removeSubWindow(sub);
  sub->hide();
  host_ = nullptr;
}

void QtWindow::SetCaption(std::string_view caption) {
  main_->setWindowTitle(ToQt(caption));
  if (outer_ != main_) outer_->setWindowTitle(ToQt(caption));
}

QtWindow::Shown QtWindow::CurrentState() const {
  const Qt::WindowStates states = outer_->windowState();
  // Both flags can be set, as when a maximised window is minimised; minimised then wins.
  if (states & Qt::WindowMinimized) return Shown::kMinimized;
  if (states & Qt::WindowMaximized) return Shown::kMaximized;
  return Shown::kNormal;
}

WindowPlacement QtWindow::Placement() const {
  const Qt::WindowStates states = outer_->windowState();
  WindowPlacement placement;
  const QRect normal = CurrentState() == Shown::kNormal ? QRect(Corner(), outer_->size())
                                                        : normal_;
  placement.x = normal.x();
  placement.y = normal.y();
  placement.width = normal.width();
  placement.height = normal.height();
  placement.maximized = (states & Qt::WindowMaximized) != 0;
  placement.minimized = (states & Qt::WindowMinimized) != 0;
  placement.resizable = definition_.resizable;
  return placement;
}

void QtWindow::SetPosition(int32_t x, int32_t y) {
  normal_.moveTopLeft(QPoint(x, y));
  if (CurrentState() == Shown::kNormal) {
    MoveTo(normal_.topLeft());
    // KeepOnScreen may have shifted the window, so normal_ takes the corner it really got.
    normal_.moveTopLeft(Corner());
  }
}

void QtWindow::SetSize(int32_t width, int32_t height) {
  const QSize size = QSize(width, height).expandedTo(outer_->minimumSizeHint());
  normal_.setSize(size);
  reported_size_ = size;
  if (CurrentState() != Shown::kNormal) return;
  // A fixed size is both minimum and maximum, so it has to change first, or resize would be held
  // to the old one.
  if (!definition_.resizable) outer_->setFixedSize(size);
  outer_->resize(size);
}

void QtWindow::SetMaximized(bool maximized) {
  if (maximized) {
    reported_state_ = Shown::kMaximized;
    outer_->setWindowState((outer_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    return;
  }
  Qt::WindowStates states = outer_->windowState() & ~Qt::WindowMaximized;
  // A window that is minimised stays so and loses only the maximised state it would have come back
  // to.
  reported_state_ = (states & Qt::WindowMinimized) ? Shown::kMinimized : Shown::kNormal;
  outer_->setWindowState(states);
  if (reported_state_ == Shown::kNormal) ApplyNormal();
}

void QtWindow::SetMinimized(bool minimized) {
  Qt::WindowStates states = outer_->windowState();
  states = minimized ? (states | Qt::WindowMinimized) : (states & ~Qt::WindowMinimized);
  // A window minimised while maximised still has that flag and returns to maximised, so normal_ is
  // not applied then.
  reported_state_ = (states & Qt::WindowMinimized)   ? Shown::kMinimized
                    : (states & Qt::WindowMaximized) ? Shown::kMaximized
                                                     : Shown::kNormal;
  outer_->setWindowState(states);
  if (reported_state_ == Shown::kNormal) ApplyNormal();
}

void QtWindow::ApplyNormal() {
  // Size before position, because MoveTo checks the title bar against the widget's current size.
  outer_->resize(normal_.size());
  MoveTo(normal_.topLeft());
}

QPoint QtWindow::Corner() const {
  // For a top-level window pos() would include the window manager's frame; geometry() leaves it
  // out.
  return host_ != nullptr ? outer_->pos() : outer_->geometry().topLeft();
}

void QtWindow::MoveTo(QPoint corner) {
  if (host_ != nullptr) {
    outer_->move(corner);
    return;
  }
  QMargins frame;  // what the window manager draws around the inner rectangle
  // Before the window shows, its frame is unknown and the margins stay 0.
  if (outer_->isVisible()) {
    const QRect inner = outer_->geometry();
    const QRect outer = outer_->frameGeometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
  }
  // setGeometry places the inner rectangle, as geometry() reads it back.
  outer_->setGeometry(QRect(KeepOnScreen(QRect(corner, outer_->size()), frame), outer_->size()));
}

void QtWindow::Raise() {
  if (host_ != nullptr) {
    host_->setActiveSubWindow(static_cast<QMdiSubWindow*>(outer_.data()));
  } else {
    outer_->raise();
    outer_->activateWindow();
  }
}

UseNumber QtWindow::FocusedControl() const {
  return main_ == nullptr ? 0 : controls_.ControlOf(main_->focusWidget());
}

void QtWindow::ShowStatus(const QString& message) {
  main_->statusBar()->showMessage(message, kStatusMilliseconds);
}

bool QtWindow::TakeFirstActivation() {
  // Asking uses the answer up: the first call gives true, later ones false.
  const bool first = first_activation_;
  first_activation_ = false;
  return first;
}

void QtWindow::StateChanged() {
  const Shown now = CurrentState();
  if (now == reported_state_) return;
  const Shown before = reported_state_;
  reported_state_ = now;
  // Maximising posts kEventMaximized and then kEventSized; minimising posts kEventSized alone.
  if (now == Shown::kMaximized) {
    Post(kEventMaximized);
  } else if (now == Shown::kNormal && before != Shown::kNormal) {
    Post(kEventRestored);
  }
  Post(kEventSized);
}

bool QtWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != outer_ || closing_) return false;
  switch (event->type()) {
    case QEvent::Close:
      // The close is refused and kept from the widget, which stays open until the program acts on
      // the event.
      event->ignore();
      Post(kEventCloseWindow);
      return true;
    case QEvent::Move:
      if (CurrentState() == Shown::kNormal) normal_.moveTopLeft(Corner());
      break;
    case QEvent::Resize:
      if (CurrentState() == Shown::kNormal) {
        normal_.setSize(outer_->size());
        // While reported_state_ is still maximised or minimised, the window is just being
        // restored, and StateChanged posts the kEventSized for that.
        if (reported_state_ == Shown::kNormal && outer_->size() != reported_size_) {
          reported_size_ = outer_->size();
          Post(kEventSized);
        }
      }
      break;
    case QEvent::WindowStateChange:
      StateChanged();
      break;
    case QEvent::WindowActivate:
      if (host_ == nullptr && callbacks_.activated) callbacks_.activated();
      break;
    default:
      break;
  }
  // False lets the widget handle the event itself as well.
  return false;
}

}  // namespace kv::platform::qt
