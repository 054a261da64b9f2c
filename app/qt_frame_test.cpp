// kelvardo's own frame on the graphical back end: the real main code runs on
// Qt's offscreen platform in a fresh scratch directory, and the test plays
// the user from a thread of its own. It walks the frame's menu bar, chooses
// demo commands through their menu actions, checks and answers the message
// boxes they show, saves screenshots of the frame and of a box into the
// build's app-screenshots folder, and ends the program through File > Exit.
//
// Every wait polls with a generous limit, so that a fault fails the test
// instead of hanging it; nothing depends on how fast anything is.
// Mouse clicks through the window system's input path, where a window that
// a modal box blocks does not get them.
#define QTEST_QPA_MOUSE_HANDLING
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/help_text.h"
#include "app/kelvardo_test_support.h"
#include "app/main_code.h"
#include "app/program_icon.h"
#include "app/thread_data.h"
#include "app/window_system_factory.h"
#include "platform/qt/qt_test_support.h"
#include "platform/test_fixtures.h"

namespace kv::app {
namespace {

using platform::qt::test_support::OnGui;
using platform::qt::test_support::VisibleMessageBoxes;
using platform::qt::test_support::WaitUntil;

// ---- What the user should find ---------------------------------------------

struct ExpectedItem {
  std::string text;    // with its mnemonic; empty for a separator
  std::string status;  // the status text, empty for none
};

struct ExpectedMenu {
  std::string text;
  std::string status;
  std::vector<ExpectedItem> items;
};

const std::vector<ExpectedMenu>& ExpectedMenuBar() {
  static const std::vector<ExpectedMenu> menus = {
      {"&File",
       "",
       {{"P&rint Setup...", "Setup Printer"}, {"", ""}, {"E&xit", "Exit this application"}}},
      {"Demos",
       "",
       {{"Forced Error", ""},
        {"\"ErrorCode\" in QVL", ""},
        {"Another Forced Error", ""},
        {"And, another", ""}}},
      {"Tries", "", {{"Try Force", ""}, {"Try Force && Message", ""}, {"The QVL Way", ""}}},
      {"&Edit",
       "",
       {{"Cu&t", "Remove item to Windows Clipboard"},
        {"&Copy", "Copy item to Windows Clipboard"},
        {"&Paste", "Paste contents of Windows Clipboard"}}},
      {"&Window",
       "Create and Arrange windows",
       {{"T&ile", "Make all open windows visible"},
        {"&Cascade", "Stack all open windows"},
        {"&Arrange Icons", "Align all window icons"}}},
      {"&Help",
       "Windows Help",
       {{"&Contents", "View the contents of the help file"},
        {"&Search for Help On...", "Search for help on a subject"},
        {"&How to Use Help", "How to use Windows Help"}}},
  };
  return menus;
}

// A message box as the user sees it on screen.
struct ShownBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;

  bool operator==(const ShownBox&) const = default;
};

void PrintTo(const ShownBox& box, std::ostream* os) {
  *os << "{\"" << box.caption.toStdString() << "\", \"" << box.text.toStdString() << "\", icon "
      << static_cast<int>(box.icon) << ", [" << box.buttons.join(",").toStdString() << "]}";
}

// The "|" of a message are line breaks on screen.
QString OnScreen(const std::string& text) { return QString::fromStdString(text).replace('|', '\n'); }

ShownBox DuplicateKeyBox() {
  return {test_support::kDuplicateCaption, OnScreen(test_support::kDuplicateText),
          QMessageBox::Information, {"Ok"}};
}

ShownBox RoutineBox(int code, const std::string& text) {
  return {test_support::kOwnCaption, OnScreen(test_support::OwnText(code, text)),
          QMessageBox::Question, {"Ok"}};
}

// ---- Finding things on screen (main thread only) ----------------------------

QMainWindow* VisibleFrame() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* frame = qobject_cast<QMainWindow*>(widget);
    if (frame != nullptr && frame->isVisible() && frame->windowTitle() == "Application") {
      return frame;
    }
  }
  return nullptr;
}

QAction* MenuAction(QMainWindow* frame, const QString& menu_text, const QString& item_text) {
  if (frame == nullptr) return nullptr;
  for (QAction* top : frame->menuBar()->actions()) {
    if (top->text() != menu_text || top->menu() == nullptr) continue;
    for (QAction* item : top->menu()->actions()) {
      if (item->text() == item_text) return item;
    }
  }
  return nullptr;
}

QMessageBox* OldestVisibleBox() {
  const std::vector<QMessageBox*> boxes = VisibleMessageBoxes();
  return boxes.empty() ? nullptr : boxes.front();
}

ShownBox Describe(const QMessageBox& box) {
  ShownBox shown{box.windowTitle(), box.text(), box.icon(), {}};
  for (QAbstractButton* button : box.buttons()) shown.buttons << button->text();
  return shown;
}

// Saves a grab of `widget` into the screenshot folder; the file's path.
QString SaveGrab(QWidget* widget, const QString& name) {
  QDir().mkpath(KV_APP_SCREENSHOT_DIR);
  const QString path = QString(KV_APP_SCREENSHOT_DIR) + "/" + name;
  QFile::remove(path);
  if (widget != nullptr) widget->grab().save(path, "PNG");
  return path;
}

// Saves one picture of the screen as the user sees it: the frame with every
// visible box and menu drawn at its place over it.
QString SaveScreen(QMainWindow* frame, const QString& name) {
  QDir().mkpath(KV_APP_SCREENSHOT_DIR);
  const QString path = QString(KV_APP_SCREENSHOT_DIR) + "/" + name;
  QFile::remove(path);
  if (frame == nullptr) return path;
  QRect area = frame->frameGeometry();
  std::vector<QWidget*> above;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget == frame || !widget->isVisible()) continue;
    if (qobject_cast<QMessageBox*>(widget) == nullptr && qobject_cast<QMenu*>(widget) == nullptr) {
      continue;
    }
    above.push_back(widget);
    area = area.united(widget->frameGeometry());
  }
  QPixmap screen(area.size());
  screen.fill(Qt::darkGray);
  QPainter painter(&screen);
  painter.drawPixmap(frame->geometry().topLeft() - area.topLeft(), frame->grab());
  for (QWidget* widget : above) {
    painter.drawPixmap(widget->geometry().topLeft() - area.topLeft(), widget->grab());
  }
  painter.end();
  screen.save(path, "PNG");
  return path;
}

void ExpectPicture(const QString& path, QSize at_least) {
  SCOPED_TRACE(path.toStdString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  EXPECT_GT(file.size(), 100);
  const QImage image(path);
  EXPECT_GE(image.width(), at_least.width());
  EXPECT_GE(image.height(), at_least.height());
  bool varied = false;  // something is drawn, not one flat colour
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height() && !varied; y += 2) {
    for (int x = 0; x < image.width() && !varied; x += 2) varied = image.pixel(x, y) != first;
  }
  EXPECT_TRUE(varied);
}

// ---- The program and its user -------------------------------------------------

// The one application object of this test program (offscreen platform
// unless the environment chose another), made before the first test and
// deleted after the last.
::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new platform::qt::test_support::QtEnvironment);

class QtFrameTest : public test_support::KelvardoTest {
 protected:
  void SetUp() override {
    KelvardoTest::SetUp();
    setenv("KELVARDO_SYSTEM_SETTINGS", settings_path_.c_str(), 1);
    unsetenv("KELVARDO_TRANSCRIPT");
  }

  // Runs the real program on the graphical back end in the scratch
  // directory, with `user` playing on a thread of its own; `user` ends by
  // choosing File > Exit. The program's exit code, -1 when it could not start.
  int RunGraphical(const std::function<void()>& user) {
    int argc = 1;
    char name[] = "kelvardo";
    char* argv[] = {name, nullptr};
    std::string error;
    std::unique_ptr<platform::WindowSystem> ws =
        CreateWindowSystem(Backend::kGraphical, platform::ConsoleOptions{}, argc, argv, &error);
    EXPECT_NE(ws, nullptr) << error;
    if (ws == nullptr) return -1;
    InstallHelpText();
    InstallProgramIcon();
    InstallThreadEndHook();

    std::atomic<bool> returned{false};
    std::atomic<bool> user_done{false};
    std::thread player([&] {
      user();
      // A check that stopped the user half-way still leaves by File > Exit.
      if (HasFatalFailure()) ChooseExit();
      EnsureTheProgramEnds(returned);
      user_done = true;
    });
    const int code = ws->Run(&::kv::app::RunProgram);
    returned = true;
    // A call the player handed to the main thread just as Run ended is
    // served here, so that the player can always finish.
    while (!user_done) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    player.join();
    return code;
  }

  // The user's last resort when Exit did not end the program: every box
  // answered and every window closed; the test fails either way.
  static void EnsureTheProgramEnds(const std::atomic<bool>& returned) {
    if (WaitFor(returned)) return;
    ADD_FAILURE() << "the program did not end after File > Exit";
    OnGui([] {
      for (QMessageBox* box : VisibleMessageBoxes()) box->done(0);
      QApplication::closeAllWindows();
    });
    if (!WaitFor(returned)) {
      std::fputs("the program does not end; giving up\n", stderr);
      std::_Exit(1);
    }
  }

  // Polls `check` on the calling thread until it holds; false when it never
  // does within a generous while.
  static bool PollHere(const std::function<bool()>& check) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static bool WaitFor(const std::atomic<bool>& flag) {
    return PollHere([&] { return flag.load(); });
  }

  // Chooses an item of the frame's menu as a click on it would; false when
  // the frame or the item is not there.
  static bool Choose(const QString& menu_text, const QString& item_text) {
    bool chosen = false;
    OnGui([&] {
      if (QAction* action = MenuAction(VisibleFrame(), menu_text, item_text)) {
        action->trigger();
        chosen = true;
      }
    });
    return chosen;
  }

  // Waits for the next box, describes it, saves a screenshot of it when
  // `screenshot` is given, and answers it with its first button.
  static std::optional<ShownBox> AnswerNextBox(const QString& screenshot = "") {
    std::optional<ShownBox> shown;
    const bool appeared = WaitUntil([&] {
      QMessageBox* box = OldestVisibleBox();
      if (box == nullptr || box->buttons().isEmpty()) return false;
      shown = Describe(*box);
      if (!screenshot.isEmpty()) SaveGrab(box, screenshot);
      box->buttons().front()->click();
      return true;
    });
    if (!appeared) return std::nullopt;
    return shown;
  }

  static void ChooseExit() {
    OnGui([] {
      for (QMessageBox* box : VisibleMessageBoxes()) {
        ADD_FAILURE() << "a box was left open: " << box->windowTitle().toStdString();
        box->done(0);
      }
    });
    EXPECT_TRUE(Choose("&File", "E&xit"));
  }
};

TEST_F(QtFrameTest, TheMenuBarHoldsEveryMenuAndItemWithItsMnemonicAndStatusTextAndTheFrameItsIcon) {
  std::vector<ExpectedMenu> found;
  const int code = RunGraphical([&] {
    ASSERT_TRUE(WaitUntil([] { return VisibleFrame() != nullptr; }));
    OnGui([&] {
      for (QAction* top : VisibleFrame()->menuBar()->actions()) {
        ExpectedMenu menu{top->text().toStdString(), top->statusTip().toStdString(), {}};
        if (top->menu() != nullptr) {
          for (QAction* item : top->menu()->actions()) {
            menu.items.push_back(item->isSeparator()
                                     ? ExpectedItem{"", ""}
                                     : ExpectedItem{item->text().toStdString(),
                                                    item->statusTip().toStdString()});
          }
        }
        found.push_back(menu);
      }
    });
    // The frame carries the program's own icon, not the window system's.
    OnGui([&] {
      QImage own;
      own.loadFromData(reinterpret_cast<const uchar*>(ProgramIconPng().data()),
                       static_cast<int>(ProgramIconPng().size()), "PNG");
      const QIcon icon = VisibleFrame()->windowIcon();
      ASSERT_FALSE(icon.isNull());
      EXPECT_EQ(icon.pixmap(own.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                own.convertToFormat(QImage::Format_ARGB32));
    });
    ChooseExit();
  });
  EXPECT_EQ(code, 0);

  const std::vector<ExpectedMenu>& expected = ExpectedMenuBar();
  ASSERT_EQ(found.size(), expected.size());
  for (size_t m = 0; m < expected.size(); ++m) {
    SCOPED_TRACE(expected[m].text);
    EXPECT_EQ(found[m].text, expected[m].text);
    EXPECT_EQ(found[m].status, expected[m].status);
    ASSERT_EQ(found[m].items.size(), expected[m].items.size());
    for (size_t i = 0; i < expected[m].items.size(); ++i) {
      EXPECT_EQ(found[m].items[i].text, expected[m].items[i].text);
      EXPECT_EQ(found[m].items[i].status, expected[m].items[i].status) << found[m].items[i].text;
    }
  }
}

// The commands that show boxes, chosen one after the other against a States
// file that holds "AK" already, and what each shows, in order.
struct CommandBoxes {
  QString menu;
  QString item;
  std::vector<ShownBox> boxes;
};

TEST_F(QtFrameTest, CommandsChosenThroughTheMenuShowTheirBoxesAndExitEndsTheProgram) {
  PrepareStates({"AK"});
  const std::vector<CommandBoxes> commands = {
      {"Demos", "\"ErrorCode\" in QVL", {DuplicateKeyBox(), RoutineBox(0, "")}},
      {"Demos", "Another Forced Error", {DuplicateKeyBox()}},
      {"Demos", "And, another", {DuplicateKeyBox()}},
      {"Tries", "Try Force && Message", {RoutineBox(40, "Creates Duplicate Key")}},
  };
  QString frame_shot;
  QStringList box_shots;
  const int code = RunGraphical([&] {
    ASSERT_TRUE(WaitUntil([] { return VisibleFrame() != nullptr; }));
    OnGui([&] { frame_shot = SaveGrab(VisibleFrame(), "kelvardo-frame.png"); });
    for (const CommandBoxes& command : commands) {
      SCOPED_TRACE(command.item.toStdString());
      ASSERT_TRUE(Choose(command.menu, command.item));
      for (size_t i = 0; i < command.boxes.size(); ++i) {
        // The first box of all and the last are kept as screenshots.
        const bool first_of_all = &command == &commands.front() && i == 0;
        const bool last_of_all = &command == &commands.back() && i + 1 == command.boxes.size();
        const QString shot = first_of_all  ? "kelvardo-duplicate-key-box.png"
                             : last_of_all ? "kelvardo-message-box.png"
                                           : "";
        if (!shot.isEmpty()) box_shots << QString(KV_APP_SCREENSHOT_DIR) + "/" + shot;
        const std::optional<ShownBox> shown = AnswerNextBox(shot);
        ASSERT_TRUE(shown.has_value()) << "box " << i << " never showed";
        EXPECT_EQ(*shown, command.boxes[i]) << "box " << i;
      }
    }
    // No box is left open when the user leaves; after the program has ended
    // the States file still holds the one "AK" (the duplicates were refused).
    ChooseExit();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});
  ExpectPicture(frame_shot, QSize(200, 100));
  ASSERT_EQ(box_shots.size(), 2);
  for (const QString& shot : box_shots) ExpectPicture(shot, QSize(100, 50));
}

TEST_F(QtFrameTest, OnAFreshDirectoryTheFirstTryForceAndMessageIsSilentAndTheSecondShowsCode40) {
  const int code = RunGraphical([&] {
    ASSERT_TRUE(WaitUntil([] { return VisibleFrame() != nullptr; }));
    ASSERT_TRUE(Choose("Tries", "Try Force && Message"));
    // The first run adds "AK" and shows nothing; the second, chosen once the
    // record is there, meets the duplicate. Reading the file from this thread
    // tells when the first run has written it.
    ASSERT_TRUE(PollHere([this] { return StoredStates() == std::vector<std::string>{"AK"}; }));
    ASSERT_TRUE(Choose("Tries", "Try Force && Message"));
    const std::optional<ShownBox> shown = AnswerNextBox();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, RoutineBox(40, "Creates Duplicate Key"));
    ChooseExit();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(StoredStates(), std::vector<std::string>{"AK"});
}

// A click as the window system delivers it, through the same path as the
// user's (so that a window a modal box blocks does not get it).
void ClickAt(QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); }

// Opens a menu of the frame's menu bar with a click on its title; the menu,
// once it shows, else nullptr.
QMenu* ClickMenuTitle(const QString& menu_text) {
  QMenu* menu = nullptr;
  OnGui([&] {
    QMainWindow* frame = VisibleFrame();
    if (frame == nullptr) return;
    QMenuBar* bar = frame->menuBar();
    for (QAction* top : bar->actions()) {
      if (top->text() != menu_text) continue;
      menu = top->menu();
      ClickAt(bar, bar->actionGeometry(top).center());
    }
  });
  if (menu == nullptr || !WaitUntil([&] { return menu->isVisible(); })) return nullptr;
  return menu;
}

bool ClickMenuItem(QMenu* menu, const QString& item_text) {
  bool clicked = false;
  OnGui([&] {
    for (QAction* item : menu->actions()) {
      if (item->text() != item_text) continue;
      ClickAt(menu, menu->actionGeometry(item).center());
      clicked = true;
    }
  });
  return clicked;
}

// While one routine's box is open, the frame's menus still open under the
// user's clicks and another command shows its own box beside the first.
TEST_F(QtFrameTest, WhileOneRoutinesBoxIsOpenAnotherCommandCanBeChosenAndShowsItsBox) {
  PrepareStates({"AK"});
  QString shot;
  const int code = RunGraphical([&] {
    ASSERT_TRUE(WaitUntil([] { return VisibleFrame() != nullptr; }));
    ASSERT_TRUE(Choose("Tries", "Try Force && Message"));
    ASSERT_TRUE(WaitUntil([] { return VisibleMessageBoxes().size() == 1; }));
    QMenu* demos = ClickMenuTitle("Demos");
    ASSERT_NE(demos, nullptr) << "the menu did not open while the box was open";
    OnGui([&] { shot = SaveScreen(VisibleFrame(), "kelvardo-box-open-menu-usable.png"); });
    ASSERT_TRUE(ClickMenuItem(demos, "Another Forced Error"));
    std::vector<ShownBox> shown;
    ASSERT_TRUE(WaitUntil([&] {
      shown.clear();
      for (QMessageBox* box : VisibleMessageBoxes()) shown.push_back(Describe(*box));
      return shown.size() == 2;
    })) << "the second command's box never showed";
    std::sort(shown.begin(), shown.end(),
              [](const ShownBox& a, const ShownBox& b) { return a.caption < b.caption; });
    EXPECT_EQ(shown, (std::vector<ShownBox>{DuplicateKeyBox(), RoutineBox(40, "Creates Duplicate Key")}));
    ASSERT_TRUE(AnswerNextBox().has_value());
    ASSERT_TRUE(AnswerNextBox().has_value());
    ChooseExit();
  });
  EXPECT_EQ(code, 0);
  ExpectPicture(shot, QSize(200, 100));
}

// The saved places of the frame and of the QVL Way window, as kelvardo.INI
// holds them.
struct SavedPlaces {
  std::string main;
  std::string try_force_final;

  bool operator==(const SavedPlaces&) const = default;
};

void PrintTo(const SavedPlaces& places, std::ostream* os) {
  *os << "{Main " << places.main << "; TryForceFinal " << places.try_force_final << "}";
}

std::string SectionOf(const std::string& ini, const std::string& section) {
  const size_t start = ini.find("[" + section + "]");
  if (start == std::string::npos) return "";
  std::string keys;
  for (const char* key : {"XPos", "YPos", "Width", "Height", "Maximize"}) {
    const size_t at = ini.find(std::string("\n") + key + "=", start);
    if (at == std::string::npos) continue;
    const size_t end = ini.find('\n', at + 1);
    keys += ini.substr(at + 1, end - at - 1) + " ";
  }
  return keys;
}

SavedPlaces ReadSavedPlaces() {
  const std::string ini = platform::test_support::ReadWholeFile("kelvardo.INI");
  return {SectionOf(ini, "Main"), SectionOf(ini, "TryForceFinal")};
}

// Run after run, the frame and the QVL Way window open where they were
// closed, and closing them saves the same places again: nothing creeps. The
// first run also keeps a screenshot of the QVL Way window, whose Close button
// has its full size from the first opening.
TEST_F(QtFrameTest, TheFrameAndTheQvlWayWindowOpenWhereTheyWereClosedRunAfterRun) {
  PrepareStates({"AK"});
  const QPoint frame_place(137, 91);
  const QPoint window_place(31, 17);
  QPoint frame_inner;
  QString shot;
  std::vector<SavedPlaces> saved;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const int code = RunGraphical([&] {
      ASSERT_TRUE(WaitUntil([] { return VisibleFrame() != nullptr; }));
      if (run == 0) {
        // The user drags the frame by its title bar: the frame's outer
        // corner moves there; its inner corner lies inside the frame.
        OnGui([&] {
          VisibleFrame()->move(frame_place);
          frame_inner = VisibleFrame()->geometry().topLeft();
        });
      } else {
        QPoint at;
        OnGui([&] { at = VisibleFrame()->geometry().topLeft(); });
        EXPECT_EQ(at.x(), frame_inner.x());
        EXPECT_EQ(at.y(), frame_inner.y());
      }
      ASSERT_TRUE(Choose("Tries", "The QVL Way"));
      ASSERT_TRUE(AnswerNextBox().has_value());
      QPointer<QMdiSubWindow> window;
      ASSERT_TRUE(WaitUntil([&] {
        QMainWindow* frame = VisibleFrame();
        QMdiArea* area = frame != nullptr ? frame->findChild<QMdiArea*>() : nullptr;
        if (area == nullptr) return false;
        for (QMdiSubWindow* sub : area->subWindowList()) {
          if (sub->isVisible() && sub->windowTitle() == "Caption") window = sub;
        }
        return window != nullptr;
      }));
      QPushButton* close = nullptr;
      OnGui([&] { close = window->findChild<QPushButton*>(); });
      ASSERT_NE(close, nullptr);
      if (run == 0) {
        OnGui([&] {
          window->move(window_place);
          shot = SaveGrab(window, "kelvardo-qvl-way-window.png");
          // The button has the height its text needs and lies wholly inside
          // the window.
          EXPECT_GE(close->height(), close->sizeHint().height());
          const QRect in_window(close->mapTo(window, QPoint(0, 0)), close->size());
          EXPECT_TRUE(window->rect().contains(in_window));
        });
      } else {
        // The restore happens after the window opened: wait for it.
        EXPECT_TRUE(WaitUntil([&] { return window != nullptr && window->pos() == window_place; }))
            << "the window is at " << window->pos().x() << "," << window->pos().y();
      }
      OnGui([&] { close->click(); });
      // The window goes when its procedure closes it.
      ASSERT_TRUE(WaitUntil([&] { return window == nullptr || !window->isVisible(); }));
      ChooseExit();
    });
    EXPECT_EQ(code, 0);
    saved.push_back(ReadSavedPlaces());
  }
  ASSERT_EQ(saved.size(), 4u);
  const std::string frame_saved = "XPos=" + std::to_string(frame_inner.x()) +
                                  " YPos=" + std::to_string(frame_inner.y());
  EXPECT_NE(saved[0].main.find(frame_saved), std::string::npos) << saved[0].main;
  EXPECT_NE(saved[0].try_force_final.find("XPos=31 YPos=17"), std::string::npos)
      << saved[0].try_force_final;
  for (size_t i = 1; i < saved.size(); ++i) EXPECT_EQ(saved[i], saved[0]) << "after run " << i + 1;
  ExpectPicture(shot, QSize(100, 50));
}

}  // namespace
}  // namespace kv::app
