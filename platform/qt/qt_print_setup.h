// The printer setup action: Qt's page setup dialog (paper, orientation,
// margins; it sets up and prints nothing), opened without blocking, for a
// printer whose settings last as long as the back end. A build without
// QtPrintSupport says so in a message box instead. Main thread only.
#pragma once

#include <memory>

class QWidget;

namespace kv::platform::qt {

class PrintSetup {
 public:
  PrintSetup();
  ~PrintSetup();
  PrintSetup(const PrintSetup&) = delete;
  PrintSetup& operator=(const PrintSetup&) = delete;

  // Opens the dialog over `parent` (may be null).
  void Open(QWidget* parent);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kv::platform::qt
