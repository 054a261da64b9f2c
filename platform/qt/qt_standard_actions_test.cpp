// The standard actions of the frame's menus, carried out by the back end:
// help, clipboard, arranging child windows, the window list, printer setup.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

#include "platform/program_help.h"
#include "platform/qt/help_markdown.h"
#include "platform/qt/help_window.h"
#include "platform/qt/qt_menus.h"
#include "platform/qt/qt_test_support.h"

namespace kv::platform::qt {
namespace {

using test_support::TestFrame;
using test_support::OnGui;
using test_support::WaitUntil;

class QtStandardActionsTest : public test_support::QtTest {
 protected:
  // The help text belongs to the whole process, so it is cleared after each test. The help test
  // counts on finding none when it starts.
  void TearDown() override { SetProgramHelp(""); }
};

// Gives nullptr for a window that is not a main window. The callers use the result unchecked, so
// they pass the frame's id.
QMainWindow* MainOf(QtBackend& ws, WindowId window) {
  return qobject_cast<QMainWindow*>(ws.WidgetOf(window));
}

// Triggers the entry with this use number on the GUI thread, as a click on it would. The number
// has to be in the frame's menus, because the action found is used without a null check.
void Choose(QtBackend& ws, WindowId frame, UseNumber use) {
  OnGui([&] { FindMenuAction(MainOf(ws, frame)->menuBar(), use)->trigger(); });
}

// The visible help window, nullptr for none. Main thread only.
HelpWindow* VisibleHelp() {
  // topLevelWidgets() lists hidden windows too, so a help window that exists but is not on screen
  // does not count.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* help = dynamic_cast<HelpWindow*>(widget);
    if (help != nullptr && help->isVisible()) return help;
  }
  return nullptr;
}

// The help's definition lists come out as a bold term with its text in an
// indented block beneath, not run together as "Term : text"; code blocks and
// other lines are left alone.
TEST_F(QtStandardActionsTest, TheHelpsDefinitionListsAreShownAsTermsAndIndentedTexts) {
  // The first definition goes on over a second line, which has to join the same indented text:
  // "Adds a person. Never a duplicate." The last two lines are a code block whose ": " must not be
  // taken for a definition.
  const QString help =
      "# Help\n\nIntro line.\n\nForced Error\n: Adds a person.\n  Never a duplicate.\n\n"
      "Try Force\n: Adds AK.\n\n    choose \"Try Force\"\n    : not a definition\n";
  // The converted text is rendered and checked as a document, so the test depends on what a reader
  // sees and not on which Markdown was written to get it.
  QTextDocument document;
  document.setMarkdown(HelpMarkdown(help));
  const QString plain = document.toPlainText();
  EXPECT_FALSE(plain.contains(": Adds")) << plain.toStdString();
  EXPECT_FALSE(plain.contains("Forced Error :")) << plain.toStdString();
  struct Expected {
    QString starts;
    bool bold;
    bool quoted;
  };
  const Expected expected[] = {
      {"Intro line.", false, false},         {"Forced Error", true, false},
      {"Adds a person. Never", false, true}, {"Try Force", true, false},
      {"Adds AK.", false, true},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.starts.toStdString());
    // find() gives the first place where the text occurs, and the startsWith check then makes sure
    // that it opens its block. A term run together with the line before it would be found but fail
    // there.
    const QTextBlock block = document.find(e.starts).block();
    ASSERT_TRUE(block.isValid());
    EXPECT_TRUE(block.text().startsWith(e.starts)) << block.text().toStdString();
    // The first fragment stands for the whole block. A block outside any quote has no quote level
    // set, and intProperty gives 0 for it.
    EXPECT_EQ(block.begin().fragment().charFormat().fontWeight() >= QFont::Bold, e.bold);
    EXPECT_EQ(block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) > 0, e.quoted);
  }
  EXPECT_TRUE(plain.contains(": not a definition")) << "a code block is kept as written";
}

TEST_F(QtStandardActionsTest, TheHelpEntriesShowTheProgramsOwnHelpText) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    // Chosen before any help text is set, so the window has to say that there is none.
    Choose(ws, frame, -20);
    QString shown;
    ASSERT_TRUE(WaitUntil([&] {
      HelpWindow* help = VisibleHelp();
      if (help != nullptr) shown = help->ShownText();
      return help != nullptr;
    }));
    EXPECT_TRUE(shown.contains("No help is available")) << shown.toStdString();

    // Set while the help window is still open: the next entry chosen has to show the new text and
    // not the one already there.
    SetProgramHelp("# kelvardo help\n\nForced Error adds a person.\n\n## Tries\n\nTry Force adds AK.\n");
    struct Case {
      UseNumber use;
      bool how_to_use;
      bool search_focused;
    };
    // All three entries show the program's text. Entry -21 also puts the focus in the search
    // field, and -22 adds the part on how to use help.
    for (const Case c : {Case{-20, false, false}, Case{-21, false, true}, Case{-22, true, false}}) {
      Choose(ws, frame, c.use);
      bool focused = false;
      OnGui([&] {
        HelpWindow* help = VisibleHelp();
        ASSERT_NE(help, nullptr);
        shown = help->ShownText();
        // The window's own focusWidget() is asked, not the application's, because it names the
        // field that has the focus within this window even when the window is not the active one.
        focused = help->focusWidget() == help->findChild<QLineEdit*>();
      });
      EXPECT_TRUE(shown.contains("Forced Error adds a person.")) << c.use;
      EXPECT_TRUE(shown.contains("Try Force adds AK.")) << c.use;
      EXPECT_EQ(shown.contains("How to use help"), c.how_to_use) << c.use;
      EXPECT_EQ(focused, c.search_focused) << c.use;
    }
    // The search finds a word of the text, and says so when it cannot.
    bool found = false;
    // Both flags start as the opposite of what is expected, so neither check can pass unless the
    // searches have run.
    bool missing = true;
    OnGui([&] {
      HelpWindow* help = VisibleHelp();
      help->findChild<QLineEdit*>()->setText("Try Force");
      found = help->FindNext();
      help->findChild<QLineEdit*>()->setText("zebra");
      missing = help->FindNext();
    });
    EXPECT_TRUE(found);
    EXPECT_FALSE(missing);
  });
}

TEST_F(QtStandardActionsTest, CopyTakesTheFocusedListsRowAndCutAndPasteLeaveItAlone) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    const WindowId child = ws.OpenWindow(test_support::ChildWindow("States"));
    ASSERT_TRUE(ws.SetListRows(child, 1, {{"AK", "Alaska", "extra"}, {"ILL", "Illinois"}}));
    // Rows count from 1, so this is the Illinois row. The list also needs the focus, which Select
    // gives it, because Copy works on the focused control.
    ASSERT_TRUE(ws.SelectListRow(child, 1, 2));
    ASSERT_TRUE(ws.Select(child, 1));
    EXPECT_EQ(ws.FocusedControl(child), 1);
    // A known text on the clipboard, so that the check afterwards can only pass if Copy has
    // replaced it.
    OnGui([] { QApplication::clipboard()->setText("before"); });
    Choose(ws, frame, -15);  // Copy
    QString clipboard;
    OnGui([&] { clipboard = QApplication::clipboard()->text(); });
    // Cells are fitted to the columns: "ILL" is cut to two characters.
    EXPECT_EQ(clipboard, "IL\tIllinois");
    // Cut must neither remove the row nor change the clipboard. The status text is read after both
    // actions, so it is the message left by Paste.
    Choose(ws, frame, -14);  // Cut
    Choose(ws, frame, -16);  // Paste
    int rows = 0;
    QString status;
    OnGui([&] {
      rows = ws.WidgetOf(child)->findChild<QTreeWidget*>()->topLevelItemCount();
      status = MainOf(ws, frame)->statusBar()->currentMessage();
      clipboard = QApplication::clipboard()->text();
    });
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(clipboard, "IL\tIllinois");
    EXPECT_EQ(status, "Nothing can be pasted here");
  });
}

TEST_F(QtStandardActionsTest, CutCopyAndPasteWorkOnTheFocusedTextField) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    Choose(ws, frame, -21);  // the help search puts the focus in a text field
    QLineEdit* field = nullptr;
    // The focus is waited for, because the actions below work on whichever field has it.
    ASSERT_TRUE(WaitUntil([&] {
      field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      return field != nullptr;
    }));
    OnGui([&] {
      field->setText("zebra");
      field->selectAll();
    });
    Choose(ws, frame, -14);  // Cut
    QString text;
    QString clipboard;
    OnGui([&] {
      text = field->text();
      clipboard = QApplication::clipboard()->text();
    });
    EXPECT_EQ(text, "");
    EXPECT_EQ(clipboard, "zebra");
    // The cut left the field empty with nothing selected, so the first paste gives "zebra" and the
    // second adds to it at the cursor: "zebrazebra".
    Choose(ws, frame, -16);  // Paste
    Choose(ws, frame, -16);
    OnGui([&] {
      text = field->text();
      // Selected again for the Copy that follows, which takes the selection.
      field->selectAll();
    });
    EXPECT_EQ(text, "zebrazebra");
    Choose(ws, frame, -15);  // Copy
    OnGui([&] { clipboard = QApplication::clipboard()->text(); });
    EXPECT_EQ(clipboard, "zebrazebra");
  });
}

TEST_F(QtStandardActionsTest, AWindowListItemPopsUpTheListOfChildWindows) {
  RunProgram([](QtBackend& ws) {
    WindowDefinition definition = TestFrame();
    definition.menus[4].items.push_back(
        MenuEntry("&Windows...", "?WINDOWS", StandardAction::kWindowList));
    // Numbered after the entry is added, so the number read back from the definition is the one
    // the frame opens with.
    AssignMenuUseNumbers(definition);
    const WindowId frame = ws.OpenWindow(definition);
    ws.OpenWindow(test_support::ChildWindow("One"));
    const UseNumber windows = definition.menus[4].items.back().use;
    Choose(ws, frame, windows);
    QStringList entries;
    ASSERT_TRUE(WaitUntil([&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* popup = qobject_cast<QMenu*>(widget);
        // Passes over menus that are hidden or have fewer than two entries. Texts are collected
        // only in the round that returns true, so a repeated try does not list them twice.
        if (popup == nullptr || !popup->isVisible() || popup->actions().size() < 2) continue;
        for (QAction* action : popup->actions()) entries << action->text();
        // The popup is closed once its entries are read, so that it does not stay open for the
        // rest of the test.
        popup->close();
        return true;
      }
      return false;
    }));
    EXPECT_EQ(entries, (QStringList{"", "&1 One"}));
  });
}

TEST_F(QtStandardActionsTest, TileCascadeAndArrangeIconsLayOutTheChildWindows) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    const WindowId one = ws.OpenWindow(test_support::ChildWindow("One"));
    const WindowId two = ws.OpenWindow(test_support::ChildWindow("Two"));
    const WindowId three = ws.OpenWindow(test_support::ChildWindow("Three"));
    // Both windows are put in the same place, so they overlap before the tiling and have to be
    // moved apart by it.
    ASSERT_TRUE(ws.SetPosition(one, 0, 0));
    ASSERT_TRUE(ws.SetPosition(two, 0, 0));
    Choose(ws, frame, -17);  // Tile
    QRect a;
    QRect b;
    OnGui([&] {
      a = ws.WidgetOf(one)->geometry();
      b = ws.WidgetOf(two)->geometry();
    });
    EXPECT_FALSE(a.intersects(b)) << "tiled windows do not overlap";
    // The user's rearrangement reaches the windows as a new size.
    bool sized = false;
    // Events come in order, and earlier ones may still be waiting, so sized events that leave the
    // width at 300 are passed over. If WaitEvent gives no event the loop ends with sized still
    // false.
    while (std::optional<WindowEvent> event = ws.WaitEvent(one)) {
      if (event->code == kEventSized && ws.Placement(one)->width != 300) {
        sized = true;
        break;
      }
    }
    EXPECT_TRUE(sized);

    Choose(ws, frame, -18);  // Cascade
    OnGui([&] {
      a = ws.WidgetOf(one)->geometry();
      b = ws.WidgetOf(two)->geometry();
    });
    EXPECT_NE(a.topLeft(), b.topLeft());
    EXPECT_TRUE(a.intersects(b)) << "cascaded windows overlap";

    // Two of the three windows are minimised and the second is left open, so the icons to arrange
    // are not next to each other in the order of opening.
    ASSERT_TRUE(ws.SetMinimized(one, true));
    ASSERT_TRUE(ws.SetMinimized(three, true));
    Choose(ws, frame, -19);  // Arrange Icons
    QRect area;
    OnGui([&] {
      a = ws.WidgetOf(one)->geometry();
      b = ws.WidgetOf(three)->geometry();
      // A child window's geometry is relative to the viewport of the MDI area, so the viewport's
      // rectangle can be compared with it directly.
      area = MainOf(ws, frame)->findChild<QMdiArea*>()->viewport()->rect();
    });
    EXPECT_EQ(a.bottom(), area.bottom());
    EXPECT_EQ(b.bottom(), area.bottom());
    EXPECT_EQ(a.left(), 0);
    // QRect::right() is the last column inside the rectangle, so right() + 1 is the first one
    // beside it: an icon 160 wide at 0 has right() 159, and its neighbour starts at 160.
    EXPECT_EQ(b.left(), a.right() + 1);
    // Arranging moves the icons but must not restore them.
    EXPECT_TRUE(ws.Placement(one)->minimized);
  });
}

TEST_F(QtStandardActionsTest, TheWindowMenuListsTheChildWindowsAndBringsOneToTheFront) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    const WindowId one = ws.OpenWindow(test_support::ChildWindow("One"));
    // The "&" in the title has to be doubled in the menu, or Qt would take it as the mark of a
    // shortcut and not show it.
    ws.OpenWindow(test_support::ChildWindow("Two & more"));
    QStringList entries;
    QMdiSubWindow* active = nullptr;
    OnGui([&] {
      QMenu* window_menu = MainOf(ws, frame)->menuBar()->actions()[4]->menu();
      // Opening the menu twice lists the windows once.
      emit window_menu->aboutToShow();
      emit window_menu->aboutToShow();
      for (QAction* action : window_menu->actions()) {
        entries << (action->isSeparator() ? QString("-") : action->text());
      }
      // The three fixed entries and the separator take places 0 to 3, so the first child window is
      // at 4.
      window_menu->actions()[4]->trigger();  // "&1 One"
      active = MainOf(ws, frame)->findChild<QMdiArea*>()->activeSubWindow();
    });
    EXPECT_EQ(entries, (QStringList{"T&ile", "&Cascade", "&Arrange Icons", "-", "&1 One",
                                    "&2 Two && more"}));
    bool one_active = false;
    // For a child window WidgetOf gives the sub-window itself, so the two pointers can be
    // compared.
    OnGui([&] { one_active = active == ws.WidgetOf(one); });
    EXPECT_TRUE(one_active);
  });
}

TEST_F(QtStandardActionsTest, PrintSetupOpensAPageSetupDialogThatPrintsNothing) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(TestFrame());
    Choose(ws, frame, -2);
    QString title;
    ASSERT_TRUE(WaitUntil([&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == "Print Setup") title = widget->windowTitle();
      }
      return !title.isEmpty();
    }));
    EXPECT_EQ(title, "Print Setup");
    // A setup dialog: it sets the page up and has no button that prints.
    QString kind;
    QStringList buttons;
    OnGui([&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowTitle() != "Print Setup") continue;
        // The class is compared by name, so this test needs no header of Qt's print support. A
        // build without that support opens a QMessageBox with the same title, which this tells
        // apart.
        kind = widget->metaObject()->className();
        for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
          // The shortcut mark is taken out, so a button labelled "&Print" would be caught as
          // "Print" too.
          if (button->isVisible()) buttons << button->text().remove('&');
        }
      }
    });
    EXPECT_EQ(kind, "QPageSetupDialog");
    EXPECT_FALSE(buttons.contains("Print")) << buttons.join(", ").toStdString();
    // The dialog was opened without blocking and is still up, so it is dismissed here, by reject
    // so that its settings are not accepted.
    OnGui([] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
          dialog->reject();
        }
      }
    });
  });
}

}  // namespace
}  // namespace kv::platform::qt
