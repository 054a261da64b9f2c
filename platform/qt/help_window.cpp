/*
 * Shows the program's help as rendered Markdown with a search row above it. Each of the three
 * public actions loads the text afresh, brings the window to the front and then places the
 * keyboard focus, so the view starts at the top whatever was found before. Searching works from
 * the text view's own cursor: each match moves it on, and Load sets it back.
 */
#include "platform/qt/help_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>
#include <string>

#include "platform/program_help.h"
#include "platform/qt/help_markdown.h"

namespace kv::platform::qt {

namespace {

constexpr char kHowToUse[] =
    "# How to use help\n\n"
    "This window shows the program's help. Scroll with the mouse wheel or the "
    "Page Up and Page Down keys. To find a word, type it into the Search field "
    "at the top and press Enter; each further Enter finds the next place, and "
    "after the last one the search starts again at the top. The Help menu's "
    "Contents brings you back to the beginning.\n\n---\n\n";

constexpr char kNoHelp[] = "No help is available for this program.";

}  // namespace

// The widgets are made without a parent; the layouts hand them to this window, and Qt deletes them
// with it.
HelpWindow::HelpWindow()
    : search_(new QLineEdit), search_result_(new QLabel), text_(new QTextBrowser) {
  setWindowTitle("Help");
  resize(560, 480);
  auto* search_row = new QHBoxLayout;
  auto* search_label = new QLabel("&Search:");
  search_label->setBuddy(search_);
  auto* find = new QPushButton("&Find");
  search_row->addWidget(search_label);
  search_row->addWidget(search_, 1);
  search_row->addWidget(find);
  search_row->addWidget(search_result_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(search_row);
  layout->addWidget(text_, 1);
  text_->setOpenExternalLinks(false);
  QObject::connect(search_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
  QObject::connect(find, &QPushButton::clicked, this, [this] { FindNext(); });
}

void HelpWindow::Load(bool with_how_to_use) {
  const std::string help = ProgramHelp();
  QString markdown = with_how_to_use ? QString(kHowToUse) : QString();
  markdown += help.empty() ? QString(kNoHelp) : QString::fromUtf8(help.data(),
                                                                  static_cast<qsizetype>(help.size()));
  text_->setMarkdown(HelpMarkdown(markdown));
  text_->moveCursor(QTextCursor::Start);
  search_result_->clear();
}

void HelpWindow::Present() {
  show();
  raise();
  activateWindow();
}

void HelpWindow::ShowContents() {
  Load(false);
  Present();
  text_->setFocus();
}

void HelpWindow::ShowSearch() {
  Load(false);
  Present();
  search_->setFocus();
  search_->selectAll();
}

void HelpWindow::ShowHowToUse() {
  Load(true);
  Present();
  text_->setFocus();
}

bool HelpWindow::FindNext() {
  const QString wanted = search_->text();
  // An empty field returns early and leaves both the cursor and the result label as they were.
  if (wanted.isEmpty()) return false;
  if (text_->find(wanted)) {
    search_result_->clear();
    return true;
  }
  // Nothing between the cursor and the end, so the search starts once more from the top. When the
  // only match is the one already selected, this second try finds it again and still returns true.
  text_->moveCursor(QTextCursor::Start);
  const bool found = text_->find(wanted);
  search_result_->setText(found ? QString() : QString("not found"));
  return found;
}

QString HelpWindow::ShownText() const { return text_->toPlainText(); }

}  // namespace kv::platform::qt
