/*
 * Serves the program's threads with Qt widgets that live on the main thread. A request goes
 * through OnMain, or OnWindow when it names a window, which runs it there and brings back its
 * result and error. Events travel the other way: widget callbacks and the operations themselves
 * put them into a window's queue, from which WaitEvent takes them without the main thread. The
 * queues, the next window number and the count of running threads are shared under mu_, while the
 * window map, focus and open boxes belong to the main thread. RunProgram keeps the event loop
 * going until the count is 0.
 */
#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QIcon>
#include <cstdio>

#include "platform/os_error.h"
#include "platform/program_icon.h"
#include "platform/qt/help_window.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_mdi_arrange.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_print_setup.h"
#include "platform/qt/qt_window.h"

namespace kv::platform::qt {

// A message box shown for a thread other than the main one.
struct QtBackend::OpenBox {
  // Turns null once Qt has destroyed the box, so deleting through it again does nothing.
  QPointer<QMessageBox> widget;
  ResolvedMessageBox box;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<uint32_t> answer;
  QMetaObject::Connection gone;  // answers the box should it go unanswered
};

QtBackend::QtBackend(QApplication* app, bool owned)
    : app_(app), owns_app_(owned), print_setup_(std::make_unique<PrintSetup>()) {
  // The program ends when Run's threads have ended, not when a window closes.
  QApplication::setQuitOnLastWindowClosed(false);
}

// The order matters. Open boxes are answered and further calls refused first, so no thread stays
// blocked on either and none can open a window while the loop empties the map. Widgets must go
// before the application object, and app_ must outlive the wait because the last Finished still
// queues a call on it.
QtBackend::~QtBackend() {
  AnswerAllBoxes();
  calls_.Shutdown();
  while (!windows_.empty()) CloseOnMain(*windows_.begin()->second);
  help_.reset();
  print_setup_.reset();
  if (wait_cursor_) QApplication::restoreOverrideCursor();
  {
    std::unique_lock<std::mutex> lock(mu_);
    finished_cv_.wait(lock, [this] { return running_ == 0; });
  }
  if (owns_app_) delete app_;
}

// `call` may use the caller's locals by reference because Call returns only when the work has run
// or been refused. The error travels back in a local and is set here, on the calling thread; 0
// leaves the last error as it was.
template <typename Result, typename Call>
Result QtBackend::OnMain(Result failed, Call&& call) {
  Result result = failed;
  uint32_t error = 0;
  if (!calls_.Call([&] { result = call(error); })) {
    SetLastOsError(kOsInvalidWindowHandle);
    return failed;
  }
  if (error != 0) SetLastOsError(error);
  return result;
}

// The lookup happens inside the call, on the main thread, so no other thread's request can close
// the window between finding and using it.
template <typename Result, typename Call>
Result QtBackend::OnWindow(WindowId window, Result failed, Call&& call) {
  return OnMain<Result>(failed, [&](uint32_t& error) -> Result {
    QtWindow* found = Find(window);
    if (found == nullptr) {
      error = kOsInvalidWindowHandle;
      return failed;
    }
    return call(*found, error);
  });
}

// ---- The program and its procedures -------------------------------------

void QtBackend::Started() {
  std::lock_guard<std::mutex> lock(mu_);
  ++running_;
}

// All of this runs under the lock, so the destructor cannot leave its wait and delete app_ while
// it is still used here. The quit is queued because a direct one has no effect before exec has
// started.
void QtBackend::Finished() {
  std::lock_guard<std::mutex> lock(mu_);
  if (--running_ == 0) {
    QMetaObject::invokeMethod(app_, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  }
  finished_cv_.notify_all();
}

int QtBackend::RunProgram(const std::function<int()>& main_code) {
  // The program's icon on every window and box from here on.
  if (const std::string png = ProgramIcon(); !png.empty()) {
    QPixmap picture;
    if (picture.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                             static_cast<uint>(png.size()), "PNG")) {
      QApplication::setWindowIcon(QIcon(picture));
    }
  }
  // Counted before the thread starts, so a thread that ends at once takes the count from 1 to 0
  // and not from 0 to -1. StartProcedure keeps the same order.
  Started();
  int result = 0;
  // Started before anything else asks for a number, the main code is thread 1.
  const int32_t number =
      StartThread([&result, &main_code] { result = main_code ? main_code() : 0; }, 0,
                  [this] { Finished(); });
  if (number == 0) {
    Finished();
    std::fprintf(stderr, "cannot start the thread of the program's main code (error %u)\n",
                 static_cast<unsigned>(GetLastOsError()));
    return 1;
  }
  // The count decides, not exec's return: if something else quits the loop while threads run, it
  // is entered again. Should the last thread end between the check and exec, its queued quit ends
  // that exec.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (running_ == 0) break;
    }
    QApplication::exec();
  }
  return result;
}

int32_t QtBackend::StartProcedure(std::string_view /*name*/, ThreadRoutine routine,
                                  size_t stack_size) {
  Started();
  const int32_t number = StartThread(std::move(routine), stack_size, [this] { Finished(); });
  if (number == 0) {
    // Finished makes calls that could change the last error, so the value is kept across it.
    const uint32_t error = GetLastOsError();
    Finished();
    SetLastOsError(error);
  }
  return number;
}

// Qt stacks override cursors and wants one restore for each set. The flag keeps at most one of
// them there, so on, on, off brings back the normal cursor.
void QtBackend::SetWaitCursor(bool on) {
  OnMain<bool>(false, [&](uint32_t&) {
    if (on && !wait_cursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!on && wait_cursor_) QApplication::restoreOverrideCursor();
    wait_cursor_ = on;
    return true;
  });
}

// ---- Windows --------------------------------------------------------------

QtWindow* QtBackend::Find(WindowId window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Window numbers only rise, so walking the map from its end meets the newest window first.
// PlaceBox and the focus change in CloseOnMain use the same order.
QtWindow* QtBackend::NewestFrame() const {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->second->is_frame()) return it->second.get();
  }
  return nullptr;
}

QWidget* QtBackend::WidgetOf(WindowId window) const {
  QtWindow* found = Find(window);
  return found == nullptr ? nullptr : found->outer();
}

// Takes mu_, which is not recursive, so the caller must not hold it. An event for a window whose
// queue is gone is dropped silently.
void QtBackend::Post(WindowId window, int32_t code, UseNumber control) {
  WindowEvent event;
  event.code = code;
  event.control = control;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = queues_.find(window);
  if (it != queues_.end()) it->second->Post(event);
}

// The loss is posted before the gain. Nothing is posted when the window has the focus already, and
// a previous window that has closed gets no loss event.
void QtBackend::FocusOnMain(WindowId window) {
  if (focus_ == window) return;
  if (Find(focus_) != nullptr) Post(focus_, kEventLoseFocus);
  focus_ = window;
  if (Find(window) != nullptr) Post(window, kEventGainFocus);
}

void QtBackend::UserActivated(WindowId window) {
  QtWindow* found = Find(window);
  if (found == nullptr || found->TakeFirstActivation()) return;
  FocusOnMain(window);
}

WindowId QtBackend::DoOpenWindow(const WindowDefinition& definition, WindowId /*owner*/) {
  // Read here because inside the lambda the current thread is the main one. PlaceBox later finds a
  // thread's windows by this number.
  const int32_t thread = CurrentThreadNumber();
  return OnMain<WindowId>(0, [&](uint32_t&) -> WindowId {
    WindowId id;
    {
      std::lock_guard<std::mutex> lock(mu_);
      id = next_window_++;
      // The queue exists before the window is built, so an event posted during construction has a
      // place to go.
      queues_[id] = std::make_shared<EventQueue>();
    }
    QMdiArea* host = nullptr;
    if (definition.mdi_child) {
      if (QtWindow* frame = NewestFrame()) host = frame->area();
    }
    WindowCallbacks callbacks;
    // The callbacks carry the window's number and not a pointer: one that arrives after the window
    // has closed finds nothing and does nothing.
    callbacks.post = [this, id](int32_t code, UseNumber control) { Post(id, code, control); };
    callbacks.standard_action = [this, id](StandardAction action) { CarryOut(id, action); };
    callbacks.activated = [this, id] { UserActivated(id); };
    callbacks.list_windows = [this, id](QMenu* menu) { ListWindows(id, menu); };
    QtWindow& window = *(windows_[id] =
                             std::make_unique<QtWindow>(id, definition, host, std::move(callbacks)));
    threads_[id] = thread;
    if (QMdiArea* area = window.area()) {
      // Qt reports its own subwindow, or null when none is active, and the loop maps it back to a
      // window number. With the area as context, the connection ends when the area does.
      QObject::connect(area, &QMdiArea::subWindowActivated, area, [this](QMdiSubWindow* sub) {
        for (const auto& [child, open] : windows_) {
          if (sub != nullptr && open->outer() == sub) UserActivated(child);
        }
      });
    }
    // Posted ahead of Show and FocusOnMain, so they come before whatever those post. If window 1
    // has the focus when 2 opens, 1 then gets the loss and 2 the gain.
    Post(id, kEventOpenWindow);
    Post(id, kEventSized);
    window.Show();
    FocusOnMain(id);
    return id;
  });
}

// The window must still be in windows_, as it is extracted by number. Number and kind are copied
// first because the object dies half way through. With 1, 2 and 3 open and the focus on 3, closing
// 3 clears focus_ and then gives 2 the focus; had 1 held it, no focus event would be posted.
void QtBackend::CloseOnMain(QtWindow& window) {
  const WindowId id = window.id();
  const bool frame = window.is_frame();
  {
    // Erasing drops only the map's share of the queue; a thread inside WaitEvent holds its own.
    // The lock ends with this block because Post takes it again below.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = queues_.find(id);
    if (it != queues_.end()) {
      it->second->Close();
      queues_.erase(it);
    }
  }
  // Qt deletes child widgets with their parent, so the child windows must leave the area before
  // the frame is destroyed. Their entries stay in the map until they are closed themselves.
  if (frame) {
    for (const auto& [child, open] : windows_) {
      if (open->host() != nullptr && open->host() == window.area()) open->Detach();
    }
  }
  if (focus_ == id) focus_ = 0;
  // Out of the map first: what the widgets report while they go must not
  // find the window.
  std::unique_ptr<QtWindow> closing = std::move(windows_.extract(id).mapped());
  threads_.erase(id);
  closing.reset();
  if (focus_ == 0 && !windows_.empty()) FocusOnMain(windows_.rbegin()->first);
  if (frame) {
    for (const auto& [other, open] : windows_) Post(other, kEventCloseDown);
  }
}

bool QtBackend::CloseWindow(WindowId window) {
  return OnMain<bool>(false, [&](uint32_t& error) {
    QtWindow* found = Find(window);
    if (found != nullptr) {
      CloseOnMain(*found);
      return true;
    }
    // Numbers start at 1 and are not reused, so one below next_window_ was handed out before. With
    // next_window_ at 4, closing 3 a second time succeeds, while 0 or 4 fails.
    std::lock_guard<std::mutex> lock(mu_);
    if (window > 0 && window < next_window_) return true;  // closed before
    error = kOsInvalidWindowHandle;
    return false;
  });
}

bool QtBackend::SetCaption(WindowId window, std::string_view caption) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t&) {
    found.SetCaption(caption);
    return true;
  });
}

std::optional<WindowPlacement> QtBackend::Placement(WindowId window) {
  return OnWindow<std::optional<WindowPlacement>>(
      window, std::nullopt,
      [&](QtWindow& found, uint32_t&) -> std::optional<WindowPlacement> {
        return found.Placement();
      });
}

bool QtBackend::SetPosition(WindowId window, int32_t x, int32_t y) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t&) {
    found.SetPosition(x, y);
    return true;
  });
}

bool QtBackend::SetSize(WindowId window, int32_t width, int32_t height) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    // Checked after the lookup, so an unknown window is reported as such even if the size is bad
    // too.
    if (width <= 0 || height <= 0) {
      error = kOsInvalidParameter;
      return false;
    }
    found.SetSize(width, height);
    return true;
  });
}

bool QtBackend::SetMaximized(WindowId window, bool maximized) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t&) {
    found.SetMaximized(maximized);
    return true;
  });
}

bool QtBackend::SetMinimized(WindowId window, bool minimized) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t&) {
    found.SetMinimized(minimized);
    return true;
  });
}

// ---- Controls -------------------------------------------------------------

namespace {

// A control operation's answer as the interface gives it.
bool Succeeded(uint32_t result, uint32_t& error) {
  // The controls answer 0 for success and otherwise an error value, which OnMain sets for the
  // caller.
  error = result;
  return result == 0;
}

}  // namespace

bool QtBackend::SetControlText(WindowId window, UseNumber control, std::string_view text) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    return Succeeded(found.controls().SetText(control, text), error);
  });
}

bool QtBackend::ShowControl(WindowId window, UseNumber control, bool visible) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    return Succeeded(found.controls().Show(control, visible), error);
  });
}

bool QtBackend::EnableControl(WindowId window, UseNumber control, bool enabled) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    return Succeeded(found.controls().Enable(control, enabled), error);
  });
}

bool QtBackend::SetDefaultButton(WindowId window, UseNumber control) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    return Succeeded(found.controls().SetDefaultButton(control), error);
  });
}

bool QtBackend::SetImage(WindowId window, UseNumber control, std::string_view icon) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    return Succeeded(found.controls().SetImage(control, icon), error);
  });
}

bool QtBackend::SetListRows(WindowId window, UseNumber control, ListRows rows) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    return Succeeded(found.controls().SetListRows(control, std::move(rows)), error);
  });
}

bool QtBackend::SelectListRow(WindowId window, UseNumber control, int32_t row) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    return Succeeded(found.controls().SelectListRow(control, row), error);
  });
}

int32_t QtBackend::SelectedListRow(WindowId window, UseNumber control) {
  return OnWindow<int32_t>(window, -1, [&](QtWindow& found, uint32_t& error) {
    const int32_t row = found.controls().SelectedListRow(control);
    // The last error tells this case from a missing window, which also gives a negative row.
    if (row < 0) error = kOsInvalidParameter;
    return row;
  });
}

bool QtBackend::Select(WindowId window, UseNumber control) {
  return OnWindow<bool>(window, false, [&](QtWindow& found, uint32_t& error) {
    // Control 0 stands for no control and only posts the completed event. For others the focus
    // moves first, and the selected event follows only if that worked.
    if (control == 0) {
      Post(window, kEventCompleted);
      return true;
    }
    if (!Succeeded(found.controls().Focus(control), error)) return false;
    Post(window, kEventSelected, control);
    return true;
  });
}

UseNumber QtBackend::FocusedControl(WindowId window) {
  return OnWindow<UseNumber>(window, 0, [&](QtWindow& found, uint32_t&) {
    return found.FocusedControl();
  });
}

// ---- Events ---------------------------------------------------------------

std::optional<WindowEvent> QtBackend::WaitEvent(WindowId window) {
  std::shared_ptr<EventQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = queues_.find(window);
    if (it == queues_.end()) {
      SetLastOsError(kOsInvalidWindowHandle);
      return std::nullopt;
    }
    // The copy keeps the queue alive if the window closes meanwhile. The wait comes after mu_ is
    // released, since waiting under it would stop Post from delivering the event waited for.
    queue = it->second;
  }
  return queue->Wait();
}

void QtBackend::DefaultAction(WindowId window, const WindowEvent& event) {
  if (event.code == kEventCloseWindow || event.code == kEventCloseDown) CloseWindow(window);
}

bool QtBackend::PostEvent(WindowId window, const WindowEvent& event) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = queues_.find(window);
  if (it == queues_.end() || !it->second->Post(event)) {
    SetLastOsError(kOsInvalidWindowHandle);
    return false;
  }
  return true;
}

// ---- Standard actions -----------------------------------------------------

void QtBackend::CarryOut(WindowId window, StandardAction action) {
  QtWindow* found = Find(window);
  if (found == nullptr) return;
  // An action chosen outside a frame works on the newest one. With no frame open, area is null,
  // which the cases below must allow for.
  QtWindow* frame = found->is_frame() ? found : NewestFrame();
  QMdiArea* area = frame != nullptr ? frame->area() : nullptr;
  switch (action) {
    case StandardAction::kNone: return;
    case StandardAction::kClose: Post(window, kEventCloseWindow); return;
    case StandardAction::kPrintSetup: print_setup_->Open(found->main_window()); return;
    case StandardAction::kCut:
    case StandardAction::kCopy:
    case StandardAction::kPaste: {
      // When no widget of the application has the keyboard focus, the active child window and then
      // this window are asked for the one they remember. The result may still be null.
      QWidget* focused = QApplication::focusWidget();
      if (focused == nullptr && area != nullptr && area->activeSubWindow() != nullptr) {
        focused = area->activeSubWindow()->widget()->focusWidget();
      }
      if (focused == nullptr) focused = found->main_window()->focusWidget();
      const QString outcome = ClipboardAction(action, focused);
      if (!outcome.isEmpty()) found->ShowStatus(outcome);
      return;
    }
    case StandardAction::kTile:
      if (area != nullptr) area->tileSubWindows();
      return;
    case StandardAction::kCascade:
      if (area != nullptr) area->cascadeSubWindows();
      return;
    case StandardAction::kArrangeIcons: ArrangeIcons(area); return;
    case StandardAction::kWindowList: {
      auto* menu = new QMenu(found->main_window());
      // popup returns at once, so the menu has to delete itself when it closes.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      AddWindowList(menu, area);
      if (menu->isEmpty()) menu->addAction("No open windows")->setEnabled(false);
      menu->popup(QCursor::pos());
      return;
    }
    case StandardAction::kHelpIndex:
    case StandardAction::kHelpSearch:
    case StandardAction::kHelpOnHelp:
      // Made at the first help action and kept for later ones.
      if (!help_) help_ = std::make_unique<HelpWindow>();
      if (action == StandardAction::kHelpIndex) help_->ShowContents();
      if (action == StandardAction::kHelpSearch) help_->ShowSearch();
      if (action == StandardAction::kHelpOnHelp) help_->ShowHowToUse();
      return;
  }
}

void QtBackend::ListWindows(WindowId window, QMenu* menu) {
  QtWindow* found = Find(window);
  if (found == nullptr) return;
  QtWindow* frame = found->is_frame() ? found : NewestFrame();
  AddWindowList(menu, frame != nullptr ? frame->area() : nullptr);
}

// ---- Message boxes --------------------------------------------------------

QtBackend::BoxPlace QtBackend::PlaceBox(int32_t thread) {
  BoxPlace place;
  // Over the thread's newest window of its own on the desktop (the frame
  // too), modal to it alone; else over the frame, modal to nothing.
  for (auto it = windows_.rbegin(); it != windows_.rend() && place.parent == nullptr; ++it) {
    if (ThreadOf(it->first) == thread && it->second->host() == nullptr) {
      place.parent = it->second->main_window();
      place.modality = Qt::WindowModal;
    }
  }
  if (place.parent == nullptr) {
    if (QtWindow* frame = NewestFrame()) place.parent = frame->main_window();
  }
  // The thread's other windows (child windows in a frame among them) cannot
  // be reached through the box's modality: they are disabled instead.
  for (const auto& [id, window] : windows_) {
    QWidget* outer = window->outer();
    // A window that is already disabled is left out, so the answer to this box enables only what
    // this box disabled.
    if (ThreadOf(id) != thread || outer == nullptr || !outer->isEnabled()) continue;
    // Disabling a widget disables its children, so the box's parent and whatever contains it must
    // be spared.
    if (place.parent != nullptr && (outer == place.parent || outer->isAncestorOf(place.parent))) {
      continue;
    }
    outer->setEnabled(false);
    place.disabled.push_back(outer);
  }
  return place;
}

int32_t QtBackend::ThreadOf(WindowId window) const {
  auto it = threads_.find(window);
  return it == threads_.end() ? 0 : it->second;
}

uint32_t QtBackend::ShowOnMain(const MessageBoxRequest& request, const ResolvedMessageBox& box) {
  QtWindow* frame = NewestFrame();
  QPointer<QMessageBox> message_box =
      MakeMessageBox(request, box, frame != nullptr ? frame->main_window() : nullptr);
  // Runs a nested event loop; waiting on a condition variable, as other threads do, would stop the
  // thread that has to take the answer. The box may be deleted with the frame meanwhile, which the
  // QPointer shows by turning null.
  message_box->exec();
  if (message_box == nullptr) return box.default_value;  // gone with its frame
  const uint32_t answer = AnswerOf(*message_box, box);
  delete message_box.data();
  return answer;
}

uint32_t QtBackend::DoShowMessage(const MessageBoxRequest& request, const ResolvedMessageBox& box,
                                  const MessageBoxContext& /*context*/) {
  if (calls_.OnMainThread()) return ShowOnMain(request, box);
  const int32_t thread = CurrentThreadNumber();
  auto open = std::make_shared<OpenBox>();
  open->box = box;
  // The first answer counts and later ones are ignored. Each lambda shares ownership of the
  // OpenBox, which therefore outlives the widget and the wait.
  auto answer = [open](uint32_t value) {
    std::lock_guard<std::mutex> lock(open->mu);
    if (!open->answer) open->answer = value;
    open->cv.notify_all();
  };
  const bool shown = OnMain<bool>(false, [&](uint32_t&) {
    // The box holds up its own thread's windows only; the frame and every
    // other routine's windows and boxes stay usable.
    BoxPlace place = PlaceBox(thread);
    QMessageBox* message_box = MakeMessageBox(request, box, place.parent);
    message_box->setWindowModality(place.modality);
    open->widget = message_box;
    boxes_.push_back(open);
    // Ends the box's hold on its thread, whether it was answered or destroyed. The QPointers skip
    // windows that closed while it was open.
    auto done = [this, open, disabled = std::move(place.disabled)] {
      std::erase(boxes_, open);
      for (const QPointer<QWidget>& widget : disabled) {
        if (widget != nullptr) widget->setEnabled(true);
      }
    };
    QObject::connect(message_box, &QDialog::finished, message_box,
                     [open, message_box, answer, done] {
                       // Without this, the deletion below would run answer and done a second time.
                       // The asking thread may wake before done has enabled its windows, but a
                       // widget call it makes waits for the main thread and so comes after. The
                       // box is deleted later because this runs inside its own signal.
                       QObject::disconnect(open->gone);
                       answer(AnswerOf(*message_box, open->box));
                       done();
                       message_box->deleteLater();
                     });
    // A box that goes with its parent, or with the back end, is answered with
    // its default.
    open->gone = QObject::connect(message_box, &QObject::destroyed, app_, [open, answer, done] {
      // By the time of this signal the QMessageBox part is already destroyed and cannot be asked
      // which button was pressed.
      answer(open->box.default_value);
      done();
    });
    message_box->show();
    return true;
  });
  if (!shown) return box.default_value;
  std::unique_lock<std::mutex> lock(open->mu);
  // The predicate also covers an answer given before the wait began.
  open->cv.wait(lock, [&] { return open->answer.has_value(); });
  return *open->answer;
}

void QtBackend::AnswerAllBoxes() {
  // Each deletion fires the box's gone connection, which erases it from boxes_, so the loop goes
  // over a copy.
  const std::vector<std::shared_ptr<OpenBox>> open = boxes_;
  for (const std::shared_ptr<OpenBox>& box : open) {
    delete box->widget.data();  // answered with its default as it goes
  }
  boxes_.clear();
}

}  // namespace kv::platform::qt
