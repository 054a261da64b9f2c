// StandardErrorLog: the error log that ErrorReporter::Init creates, a text
// file "QVLError.Log" in the current directory with one line per message.
//
// It writes through the file declaration that filesvc::MakeErrorLogDeclaration
// builds for the text-line driver whose entry the program passes in. Open
// requests are counted: the file is created when missing and opened (read and
// write, shared with other processes) by the first request, and closed by the
// last close, so between messages other programs can read it. A close without
// an open leaves the count at 0, so one failed open never blocks later
// messages from the log. Not locked itself: the reporter calls it under its
// critical section. Destroying it releases the driver's state of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "filesvc/declarations/declarations.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/operations/open_mode_bits.h"
#include "framework/error_log.h"

namespace kv::framework {

// Open mode of the log: read and write, deny none.
inline constexpr int32_t kErrorLogOpenMode = filesvc::kReadWriteDenyNone;

class StandardErrorLog final : public ErrorLog {
 public:
  explicit StandardErrorLog(filesvc::DriverEntry text_line_driver);
  ~StandardErrorLog() override;

  StandardErrorLog(const StandardErrorLog&) = delete;
  StandardErrorLog& operator=(const StandardErrorLog&) = delete;

  uint8_t Close(bool force) override;
  uint8_t Open(bool force) override;
  uint8_t Append(std::string_view line) override;

  int32_t usage() const { return usage_; }
  filesvc::FileDeclaration& file() { return declaration_->file(); }

 private:
  std::unique_ptr<filesvc::OwnedDeclaration> declaration_;
  int32_t usage_ = 0;
};

}  // namespace kv::framework
