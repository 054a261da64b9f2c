// HelpWindow: the window in which the graphical back end shows the program's
// own help text (platform/program_help.h).
//
// One window serves the three help actions: contents shows the text from its
// top, search puts the cursor in the search field (Enter finds the next
// match, from the top again after the last), and how to use help shows, above
// the text, how to read and search it. A program that has set no help text is
// told so in the window. The window is the main thread's; it lives until the
// back end goes.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;

namespace kv::platform::qt {

class HelpWindow : public QWidget {
 public:
  HelpWindow();

  void ShowContents();
  void ShowSearch();
  void ShowHowToUse();

  // Finds the next match of the search field's text; false when none.
  bool FindNext();

  // What the window shows, as plain text (for tests and screen readers).
  QString ShownText() const;

 private:
  void Load(bool with_how_to_use);
  void Present();

  QLineEdit* search_;
  QLabel* search_result_;
  QTextBrowser* text_;
};

}  // namespace kv::platform::qt
