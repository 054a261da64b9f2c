// Error lines of vmx.
#include "tools/vmx/vmx_output.h"

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/message_overrides.h"
#include "platform/os_error.h"

namespace kv::vmx {

std::string CodeText(int32_t code) {
  const bool has_text = filesvc::BuiltinErrorText(code) || filesvc::MessageOverrides::Find(code);
  // Codes below the operating-system range that the engine posts as the
  // system's own error number (a failed write, a create or open).
  if (!has_text && code > 0 && code < filesvc::kOsErrorBase) {
    if (const char* plain = platform::OsErrorText(static_cast<uint32_t>(code))) return plain;
  }
  return filesvc::MessageForCode(code);
}

int ReportError(const VmxError& error, std::ostream& err) {
  err << "vmx: error " << error.code << ": " << CodeText(error.code);
  if (error.code == filesvc::kInvalidRecordDeclaration || error.code == filesvc::kFileSystemError) {
    err << " (file error " << error.file_error_code << ": " << error.file_error_message << ")";
  }
  if (!error.note.empty()) err << " (" << error.note << ")";
  err << '\n';
  if (!error.explanation.empty()) err << "vmx: " << error.explanation << '\n';
  return kExitError;
}

int ReportUsage(const std::string& text, std::ostream& err) {
  err << "vmx: " << text << '\n';
  return kExitError;
}

}  // namespace kv::vmx
