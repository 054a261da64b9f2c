/*
 * Keeps one dialog and opens it again on each request: a page setup dialog, or an information box
 * in a build without KV_QT_PRINT_SUPPORT. The QPointers go null when a parent deletes its dialog,
 * so Open then makes a new one. The printer is held separately, so its settings outlive the
 * dialog.
 */
#include "platform/qt/qt_print_setup.h"

#include <QMessageBox>
#include <QPointer>

#ifdef KV_QT_PRINT_SUPPORT
#include <QPageSetupDialog>
#include <QPrinter>
#endif

namespace kv::platform::qt {

struct PrintSetup::State {
#ifdef KV_QT_PRINT_SUPPORT
  std::unique_ptr<QPrinter> printer;  // made on first use
  QPointer<QPageSetupDialog> dialog;
#endif
  QPointer<QMessageBox> unavailable;
};

PrintSetup::PrintSetup() : state_(std::make_unique<State>()) {}

PrintSetup::~PrintSetup() {
#ifdef KV_QT_PRINT_SUPPORT
  // Deleted before state_ destroys the printer it uses; already null if a parent deleted it.
  delete state_->dialog.data();
#endif
  delete state_->unavailable.data();
}

void PrintSetup::Open(QWidget* parent) {
#ifdef KV_QT_PRINT_SUPPORT
  if (!state_->printer) state_->printer = std::make_unique<QPrinter>();
  if (state_->dialog == nullptr) {
    state_->dialog = new QPageSetupDialog(state_->printer.get(), parent);
    state_->dialog->setWindowTitle("Print Setup");
  }
  state_->dialog->open();
  state_->dialog->raise();
#else
  if (state_->unavailable == nullptr) {
    state_->unavailable = new QMessageBox(QMessageBox::Information, "Print Setup",
                                          "Printer setup is not available: this program was "
                                          "built without Qt's print support.",
                                          QMessageBox::Ok, parent);
  }
  state_->unavailable->open();
#endif
}

}  // namespace kv::platform::qt
