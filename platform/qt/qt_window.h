// QtWindow: one open window of the program, as Qt widgets.
//
// A window is a main window (menu bar, status bar, controls); the application
// frame's main window also holds the MDI area in which child windows are
// shown. A child window opened inside a frame is wrapped in an MDI subwindow,
// any other window is a top-level window. The outer widget (the top-level
// window or the subwindow) is the one the user moves, sizes and closes.
//
// What the user does reaches the program as events, through `post`:
// closing the window asks for kEventCloseWindow (the window stays until the
// program closes it); a size or state the user changes gives kEventSized,
// kEventMaximized and kEventRestored. Changes the program makes itself give no
// such events. The placement is the window's normal rectangle, kept while the
// window is maximised or minimised. For a top-level window it is the inner
// rectangle (without the frame a window manager draws), both where it is set
// and where it is read, so that a position saved and restored stays where it
// was; a child window's is its rectangle in the frame's area. A top-level
// window that would be placed with its title bar off every screen is put on
// the nearest screen instead. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QMargins>
#include <QRect>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/qt/qt_controls.h"
#include "platform/window_definition.h"
#include "platform/window_system.h"

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace kv::platform::qt {

// Where a top-level window with this inner rectangle and window-manager
// frame goes: where it is when enough of its title bar is on some screen for
// the user to take hold of it, else as near as may be on the nearest screen.
QPoint KeepOnScreen(const QRect& inner, const QMargins& frame);

struct WindowCallbacks {
  // An event for the window's queue.
  std::function<void(int32_t code, UseNumber control)> post;
  // A menu entry or button with a standard action was chosen.
  std::function<void(StandardAction action)> standard_action;
  // The user brought the window to the front.
  std::function<void()> activated;
  // Appends the entries of the window list to a menu.
  std::function<void(QMenu* menu)> list_windows;
};

class QtWindow : public QObject {
 public:
  // `host`: the frame's MDI area to show the window in, or nullptr.
  QtWindow(WindowId id, const WindowDefinition& definition, QMdiArea* host,
           WindowCallbacks callbacks);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  WindowId id() const { return id_; }
  const WindowDefinition& definition() const { return definition_; }
  bool is_frame() const { return definition_.kind == WindowKind::kFrame; }
  QWidget* outer() const { return outer_.data(); }
  QMainWindow* main_window() const { return main_.data(); }
  QMdiArea* area() const { return area_.data(); }  // frames only
  QMdiArea* host() const { return host_.data(); }
  QtControls& controls() { return controls_; }

  void Show();
  // Leaves the host's MDI area, hidden: the frame is going.
  void Detach();

  void SetCaption(std::string_view caption);
  WindowPlacement Placement() const;
  void SetPosition(int32_t x, int32_t y);
  void SetSize(int32_t width, int32_t height);
  void SetMaximized(bool maximized);
  void SetMinimized(bool minimized);
  // Brings the window to the front.
  void Raise();

  // The control with the focus in this window, 0 for none.
  UseNumber FocusedControl() const;
  // Shows a message in the window's status bar for a few seconds.
  void ShowStatus(const QString& message);

  // Whether the window system's first activation of the window is still to
  // come; the first is part of opening, not the user's doing.
  bool TakeFirstActivation();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Shown { kNormal, kMaximized, kMinimized };

  void BuildContent();
  Shown CurrentState() const;
  void StateChanged();
  // Gives the outer widget the normal rectangle.
  void ApplyNormal();
  // The corner as placements give it (see above), and a move to one.
  QPoint Corner() const;
  void MoveTo(QPoint corner);
  void Post(int32_t code) { callbacks_.post(code, 0); }

  const WindowId id_;
  const WindowDefinition definition_;
  const WindowCallbacks callbacks_;
  QPointer<QMainWindow> main_;
  QPointer<QMdiArea> area_;
  QPointer<QMdiArea> host_;
  QPointer<QWidget> outer_;
  QtControls controls_;
  QRect normal_;          // the normal rectangle, in the outer widget's terms
  QSize reported_size_;   // the size the program knows of
  Shown reported_state_ = Shown::kNormal;
  bool closing_ = false;
  bool first_activation_ = true;
};

}  // namespace kv::platform::qt
