// Error lines of vmx.
#include "tools/vmx/vmx_output.h"

#include "filesvc/errors/error_codes.h"

namespace kv::vmx {

int ReportError(const VmxError& error, std::ostream& err) {
  err << "vmx: error " << error.code << ": " << filesvc::MessageForCode(error.code);
  if (error.code == filesvc::kInvalidRecordDeclaration || error.code == filesvc::kFileSystemError) {
    err << " (file error " << error.file_error_code << ": " << error.file_error_message << ")";
  }
  if (!error.note.empty()) err << " (" << error.note << ")";
  err << '\n';
  return kExitError;
}

int ReportUsage(const std::string& text, std::ostream& err) {
  err << "vmx: " << text << '\n';
  return kExitError;
}

}  // namespace kv::vmx
