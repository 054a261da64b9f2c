#include "textdriver/ascii_driver.h"

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "filesvc/driver/driver.h"
#include "filesvc/driver/driver_dispatch.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/declarations/file_name_completion.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/operations/operation_codes.h"
#include "platform/os_error.h"
#include "textdriver/declaration_limits.h"
#include "textdriver/open_mode.h"
#include "textdriver/text_file.h"
#include "textdriver/text_instance.h"

namespace kv::textdriver {

namespace {

using filesvc::DriverInstance;
using filesvc::FileDeclaration;
using filesvc::OperationArguments;

// The full name of the file: the declared name completed, with no default
// extension.
int32_t FullName(const TextInstance& text, std::string* path) {
  return filesvc::CompleteFileName(text.name, {}, path);
}

int32_t CreateEmpty(TextInstance& text) {
  if ((text.attributes & filesvc::kInstanceCreate) == 0) return filesvc::kNoCreateAttribute;
  std::string path;
  if (const int32_t error = FullName(text, &path)) return error;
  return CreateTextFile(path);
}

int32_t OpenFile(TextInstance& text, const OperationArguments& args) {
  const std::optional<OpenMode> mode = DecodeOpenMode(args.mode);
  if (!mode) return static_cast<int32_t>(platform::kOsInvalidParameter);
  std::string path;
  if (const int32_t error = FullName(text, &path)) return error;
  int32_t error = 0;
  std::unique_ptr<TextFile> file = TextFile::Open(path, *mode, &error);
  if (file == nullptr) return error;
  TextOptions& options = text.Options();
  SetUpForOpen(options, mode->exclusiveSharing());
  ApplyDriverString(options, text.driverString);
  text.file = std::move(file);
  return 0;
}

int32_t AddRecord(TextInstance& text) {
  if (text.file == nullptr) return filesvc::kFileNotOpen;
  const TextOptions& options = text.Options();
  LineFormat format;
  format.clip = options.clip;
  format.oem = (text.attributes & filesvc::kInstanceOem) != 0;
  format.endOfRecord = options.endOfRecord;
  std::span<const uint8_t> record;
  if (text.recordBuffer != nullptr) record = {text.recordBuffer, text.recordLength};
  // Only the instance's first line may go over a Ctrl-Z that ends the file:
  // after that the file ends with the instance's own line, whose last byte
  // may be a Ctrl-Z of its data, also when the file was closed and opened
  // again in between.
  const int32_t result = text.file->Append(record, format, options.ctrlZIsEof && !text.appended);
  if (result == 0) text.appended = true;
  return result;
}

// Commits and closes the file. A failed commit is reported, but the file is
// closed all the same, and so is its state: nothing is left open that a later
// OPEN would trip over.
int32_t CloseFile(TextInstance& text) {
  if (text.file == nullptr) return 0;
  const int32_t result = text.file->Close();
  text.file.reset();
  if (result != 0) text.stateWord = 0;
  return result;
}

int32_t SendOption(TextInstance& text, OperationArguments& args) {
  args.result = ApplyOption(text.Options(), args.text);
  return 0;
}

// The driver has no properties of its own: it answers those every driver
// shares (its name, tracing, the declaration's tables) and 80 for the rest.
int32_t SetProperty(TextInstance& text, FileDeclaration& file, OperationArguments& args) {
  return filesvc::SetFrameworkProperty(text, file, args).value_or(filesvc::kUnsupportedFunction);
}

int32_t GetProperty(TextInstance& text, FileDeclaration& file, OperationArguments& args) {
  return filesvc::GetFrameworkProperty(text, file, args).value_or(filesvc::kUnsupportedFunction);
}

class AsciiDriver final : public filesvc::Driver {
 public:
  const char* name() const override { return kAsciiDriverName; }

  std::unique_ptr<DriverInstance> NewInstance() override {
    return std::make_unique<TextInstance>();
  }

  // No LOGOUT, COMMIT or ROLLBACK: a text file is never enrolled.
  filesvc::ActivityCapabilities Capabilities() const override {
    filesvc::ActivityCapabilities capabilities;
    capabilities.lockBeforeLogout = true;
    capabilities.unlockAfter = true;
    return capabilities;
  }

  bool AcceptsFieldType(uint8_t type) const override { return FieldTypeAccepted(type); }

  std::optional<filesvc::DeclarationFault> CheckField(const filesvc::DriverFieldEntry& field,
                                                      uint64_t&) const override {
    return CheckFieldSize(field);
  }

  std::optional<filesvc::DeclarationFault> CheckTables(
      const DriverInstance& instance) const override {
    return CheckKeysAndMemos(instance);
  }

  int32_t Handle(int32_t opcode, DriverInstance& instance, FileDeclaration& file,
                 OperationArguments& args) override {
    // Every instance of this driver is made by NewInstance.
    TextInstance& text = static_cast<TextInstance&>(instance);
    switch (opcode) {
      case filesvc::kOpCREATE: return CreateEmpty(text);
      case filesvc::kOpOPEN: return OpenFile(text, args);
      case filesvc::kOpADD: return AddRecord(text);
      case filesvc::kOpCLOSE:
      case filesvc::kOpDESTROY: return CloseFile(text);
      case filesvc::kOpSEND: return SendOption(text, args);
      case filesvc::kOpSET_PROPERTY: return SetProperty(text, file, args);
      case filesvc::kOpGET_PROPERTY: return GetProperty(text, file, args);
      default: return filesvc::kUnsupportedFunction;
    }
  }
};

// Both live for the whole process and are never destroyed, so that a file
// released at the very end of a thread or of the program still finds them.
AsciiDriver& TheDriver() {
  static AsciiDriver* const driver = new AsciiDriver;
  return *driver;
}

std::recursive_mutex& SharedInstanceLock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace

int32_t AsciiDriverEntry(int32_t opcode, FileDeclaration& file, OperationArguments& args) {
  if ((file.attributes & filesvc::kFileThread) != 0) {
    return filesvc::Dispatch(TheDriver(), opcode, file, args);
  }
  // Operations on one instance shared by threads run one at a time; nested
  // operations of the same thread pass.
  std::lock_guard<std::recursive_mutex> hold(SharedInstanceLock());
  return filesvc::Dispatch(TheDriver(), opcode, file, args);
}

}  // namespace kv::textdriver
