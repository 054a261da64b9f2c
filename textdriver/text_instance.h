// TextInstance: the text-line driver's per-file state.
//
// The driver framework's DriverInstance, plus what the text-line driver keeps
// for one file declaration: its options (textdriver/text_options.h) and, while
// the file is open, the open TextFile. The options live as long as the
// instance: SEND may change them before the file is opened, and OPEN sets up
// the buffer for its sharing and applies the driver string on top of them.
// The instance owns the open file; destroying the instance closes it without
// committing, so the driver closes it in an orderly way first (CLOSE,
// DESTROY).
#pragma once

#include <memory>

#include "filesvc/driver/driver_instance.h"
#include "textdriver/text_file.h"
#include "textdriver/text_options.h"

namespace kv::textdriver {

struct TextInstance : filesvc::DriverInstance {
  // The options, made for the record length at their first use (the
  // framework fills the record length in after the instance is made).
  TextOptions& Options();

  std::unique_ptr<TextFile> file;  // present while the file is open
  bool appended = false;           // a line was appended through this instance

 private:
  TextOptions options_;
  bool optionsMade_ = false;
};

}  // namespace kv::textdriver
