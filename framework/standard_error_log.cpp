/*
 * Writes log lines as fixed-length records through a filesvc declaration and counts open requests
 * in usage_, so that, unless forced, only the outermost Open and Close touch the file.
 */
#include "framework/standard_error_log.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/system_declarations.h"

namespace kv::framework {

StandardErrorLog::StandardErrorLog(filesvc::DriverEntry text_line_driver)
    : declaration_(filesvc::MakeErrorLogDeclaration(text_line_driver)) {}

StandardErrorLog::~StandardErrorLog() {
  if (declaration_ != nullptr && declaration_->file().driverEntry != nullptr) {
    filesvc::Destroy(declaration_->file(), 0);
  }
}

uint8_t StandardErrorLog::Open(bool force) {
  if (usage_ == 0 || force) {
    filesvc::FileDeclaration& log = file();
    if (!filesvc::FileExists(filesvc::Name(log))) {
      filesvc::Create(log);
      if (filesvc::ErrorCode() != 0) return kLogFailed;
    }
    filesvc::Open(log, kErrorLogOpenMode);
    if (filesvc::ErrorCode() != 0) return kLogFailed;
  }
  // Failed opens return before this and are not counted.
  ++usage_;
  return kLogOk;
}

uint8_t StandardErrorLog::Append(std::string_view line) {
  if (usage_ == 0) return kLogFailed;
  std::span<uint8_t> record = declaration_->record();
  const size_t txt = std::min<size_t>(filesvc::kErrorLogRecordLength, record.size());
  // Blanks overwrite the record first, since a shorter line would otherwise keep the tail of an
  // earlier one; a line longer than the record is cut.
  std::fill(record.begin(), record.begin() + txt, static_cast<uint8_t>(' '));
  std::memcpy(record.data(), line.data(), std::min(line.size(), txt));
  filesvc::Add(file());
  return filesvc::ErrorCode() == 0 ? kLogOk : kLogFailed;
}

uint8_t StandardErrorLog::Close(bool force) {
  if (usage_ == 1 || force) {
    filesvc::Close(file());
    if (filesvc::ErrorCode() != 0) return kLogFailed;
    // A forced close drops all pending requests: a count of 3 becomes 1 here and 0 below. A failed
    // close keeps the count.
    usage_ = 1;
  }
  if (usage_ > 0) --usage_;
  return kLogOk;
}

}  // namespace kv::framework
