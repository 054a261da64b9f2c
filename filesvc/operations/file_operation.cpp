#include "filesvc/operations/file_operation.h"

#include <cstring>
#include <vector>

#include "filesvc/declarations/declaration_check.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_callback.h"
#include "filesvc/operations/file_callback_table.h"
#include "filesvc/operations/operation_parameters.h"
#include "platform/file_system.h"

namespace kv::filesvc {

namespace {

std::string_view BufferText(const char* buffer, size_t size) {
  return std::string_view(buffer, strnlen(buffer, size));
}

void PostRefusal(FileDeclaration& file, const char* message, const char* code) {
  SetError(kCallbackRefused);
  SetFileError(BufferText(code, kCallbackCodeSize), BufferText(message, kCallbackMessageSize));
  SetErrorFile(&file);
}

int32_t NoDriver(int32_t opcode, FileDeclaration& file, OperationArguments& args) {
  if (HasStringResult(opcode)) args.result.clear();
  SetDeclarationError(DeclarationKind::kSystem, kSystemNoDriver, "", 0, false, std::nullopt);
  SetError(kInvalidRecordDeclaration);
  SetErrorFile(&file);
  return kInvalidRecordDeclaration;
}

int32_t CallDriver(int32_t opcode, FileDeclaration& file, OperationArguments& args) {
  if (file.driverEntry == nullptr) return NoDriver(opcode, file, args);
  return file.driverEntry(opcode, file, args);
}

// Steps of an operation on a file with callbacks.
class CallbackRun {
 public:
  CallbackRun(int32_t opcode, FileDeclaration& file, std::vector<FileCallback*> callbacks)
      : opcode_(opcode), file_(file), callbacks_(std::move(callbacks)) {}

  int32_t Run(OperationArguments& args) {
    params_ = FillParameters(opcode_, file_, args);
    for (FileCallback* callback : callbacks_) {
      if (callback == nullptr) continue;
      if (!callback->BeforeOperation(opcode_, kOperationParametersSize, params_, message_,
                                     kCallbackMessageSize, code_, kCallbackCodeSize,
                                     Descriptor())) {
        Refuse();
      }
    }
    if (!posted_) {
      TakeArguments(opcode_, params_, args);
      params_.RETURNLONG = CallDriver(opcode_, file_, args);
      if (HasStringResult(opcode_)) params_.RETURNSTR = args.result;
    }
    for (FileCallback* callback : callbacks_) {
      if (callback == nullptr) continue;
      if (!callback->AfterOperation(opcode_, kOperationParametersSize, params_, message_,
                                    kCallbackMessageSize, code_, kCallbackCodeSize,
                                    Descriptor())) {
        Refuse();
      }
    }
    if (HasStringResult(opcode_)) args.result = params_.RETURNSTR;
    return params_.RETURNLONG;
  }

 private:
  static const uint8_t* Descriptor() { return OperationParametersDescriptor().data(); }

  void Refuse() {
    if (posted_) return;
    posted_ = true;
    PostRefusal(file_, message_, code_);
  }

  const int32_t opcode_;
  FileDeclaration& file_;
  const std::vector<FileCallback*> callbacks_;
  OperationParameters params_;
  char message_[kCallbackMessageSize] = {};
  char code_[kCallbackCodeSize] = {};
  bool posted_ = false;
};

int32_t Simple(int32_t opcode, FileDeclaration& file) {
  OperationArguments args;
  return FileOperation(opcode, file, args);
}

int32_t SimpleKey(int32_t opcode, KeyDeclaration& key) {
  OperationArguments args;
  return KeyOperation(opcode, key, args);
}

}  // namespace

int32_t FileOperation(int32_t opcode, FileDeclaration& file, OperationArguments& args) {
  if (InitHook hook = file.initHook) {
    file.initHook = nullptr;
    hook(file);
  }
  if (BypassesCallbacks(opcode)) return CallDriver(opcode, file, args);
  std::vector<FileCallback*> callbacks = FileCallbackTable::Instance().Find(&file);
  if (callbacks.empty()) return CallDriver(opcode, file, args);
  return CallbackRun(opcode, file, std::move(callbacks)).Run(args);
}

int32_t KeyOperation(int32_t opcode, KeyDeclaration& key, OperationArguments& args) {
  if (key.file == nullptr) {
    if (HasStringResult(opcode)) args.result.clear();
    SetError(kInvalidNumberOfParameters);
    return kInvalidNumberOfParameters;
  }
  args.key = &key;
  return FileOperation(opcode, *key.file, args);
}

bool FileExists(std::string_view name) {
  const size_t last = name.find_last_not_of(' ');
  if (last == std::string_view::npos) return false;
  return platform::FileExists(std::string(name.substr(0, last + 1)));
}

int32_t Open(FileDeclaration& file, int32_t mode) {
  OperationArguments args;
  args.mode = mode;
  return FileOperation(kOpOPEN, file, args);
}

int32_t Share(FileDeclaration& file, int32_t mode) {
  OperationArguments args;
  args.mode = mode;
  return FileOperation(kOpSHARE, file, args);
}

int32_t Close(FileDeclaration& file) { return Simple(kOpCLOSE, file); }
int32_t Create(FileDeclaration& file) { return Simple(kOpCREATE, file); }

int32_t Destroy(FileDeclaration& file, int32_t thread) {
  OperationArguments args;
  args.thread = thread;
  return FileOperation(kOpDESTROY, file, args);
}

std::string Name(FileDeclaration& file) {
  OperationArguments args;
  FileOperation(kOpNAME, file, args);
  return args.result;
}

int32_t Add(FileDeclaration& file) { return Simple(kOpADD, file); }
int32_t Put(FileDeclaration& file) { return Simple(kOpPUT, file); }
int32_t Delete(FileDeclaration& file) { return Simple(kOpDELETE, file); }
int32_t Next(FileDeclaration& file) { return Simple(kOpNEXT, file); }
int32_t Previous(FileDeclaration& file) { return Simple(kOpPREVIOUS, file); }

int32_t Skip(FileDeclaration& file, int32_t records) {
  OperationArguments args;
  args.records = records;
  return FileOperation(kOpSKIP, file, args);
}

int32_t GetFileKey(FileDeclaration& file, KeyDeclaration& key) {
  OperationArguments args;
  args.key = &key;
  return FileOperation(kOpGETfilekey, file, args);
}

int32_t GetFilePointer(FileDeclaration& file, int32_t pointer) {
  OperationArguments args;
  args.pointer = pointer;
  return FileOperation(kOpGETfileptr, file, args);
}

int32_t GetKeyPointer(KeyDeclaration& key, int32_t pointer) {
  OperationArguments args;
  args.pointer = pointer;
  return KeyOperation(kOpGETkeyptr, key, args);
}

int32_t RegetFile(FileDeclaration& file, std::string_view position) {
  OperationArguments args;
  args.position = std::string(position);
  return FileOperation(kOpREGETfile, file, args);
}

int32_t RegetKey(KeyDeclaration& key, std::string_view position) {
  OperationArguments args;
  args.position = std::string(position);
  return KeyOperation(kOpREGETkey, key, args);
}

int32_t DuplicateKey(KeyDeclaration& key) { return SimpleKey(kOpDUPLICATEkey, key); }
int32_t Duplicate(FileDeclaration& file) { return Simple(kOpDUPLICATE, file); }
int32_t Records(FileDeclaration& file) { return Simple(kOpRECORDSfile, file); }
int32_t RecordsKey(KeyDeclaration& key) { return SimpleKey(kOpRECORDSkey, key); }
int32_t Bytes(FileDeclaration& file) { return Simple(kOpBYTES, file); }

int32_t Clear(FileDeclaration& file, int32_t how) {
  OperationArguments args;
  args.how = how;
  return FileOperation(kOpCLEAR, file, args);
}

int32_t NoMemo(FileDeclaration& file) { return Simple(kOpNOMEMO, file); }
int32_t SetFile(FileDeclaration& file) { return Simple(kOpSETfile, file); }

int32_t SetFileKey(FileDeclaration& file, KeyDeclaration& key) {
  OperationArguments args;
  args.key = &key;
  return FileOperation(kOpSETfilekey, file, args);
}

int32_t SetFilePointer(FileDeclaration& file, int32_t pointer) {
  OperationArguments args;
  args.pointer = pointer;
  return FileOperation(kOpSETfileptr, file, args);
}

int32_t SetKey(KeyDeclaration& key) { return SimpleKey(kOpSETkey, key); }

int32_t SetKeyKey(KeyDeclaration& key) {
  OperationArguments args;
  args.secondKey = &key;
  return KeyOperation(kOpSETkeykey, key, args);
}

int32_t SetKeyPointer(KeyDeclaration& key, int32_t pointer) {
  OperationArguments args;
  args.pointer = pointer;
  return KeyOperation(kOpSETkeyptr, key, args);
}

int32_t SetKeyKeyPointer(KeyDeclaration& key, int32_t pointer) {
  OperationArguments args;
  args.secondKey = &key;
  args.pointer = pointer;
  return KeyOperation(kOpSETkeykeyptr, key, args);
}

int32_t ResetFile(FileDeclaration& file, std::string_view position) {
  OperationArguments args;
  args.position = std::string(position);
  return FileOperation(kOpRESETfile, file, args);
}

int32_t ResetKey(KeyDeclaration& key, std::string_view position) {
  OperationArguments args;
  args.position = std::string(position);
  return KeyOperation(kOpRESETkey, key, args);
}

std::string PositionFile(FileDeclaration& file) {
  OperationArguments args;
  FileOperation(kOpPOSITIONfile, file, args);
  return args.result;
}

std::string PositionKey(KeyDeclaration& key) {
  OperationArguments args;
  KeyOperation(kOpPOSITIONkey, key, args);
  return args.result;
}

int32_t Lock(FileDeclaration& file) { return Simple(kOpLOCKfile, file); }

int32_t LockSeconds(FileDeclaration& file, int32_t seconds) {
  OperationArguments args;
  args.seconds = seconds;
  return FileOperation(kOpLOCKfilesec, file, args);
}

int32_t Unlock(FileDeclaration& file) { return Simple(kOpUNLOCK, file); }
int32_t Hold(FileDeclaration& file) { return Simple(kOpHOLDfile, file); }

int32_t HoldSeconds(FileDeclaration& file, int32_t seconds) {
  OperationArguments args;
  args.seconds = seconds;
  return FileOperation(kOpHOLDfilesec, file, args);
}

int32_t Release(FileDeclaration& file) { return Simple(kOpRELEASE, file); }
int32_t Watch(FileDeclaration& file) { return Simple(kOpWATCH, file); }
int32_t Stream(FileDeclaration& file) { return Simple(kOpSTREAM, file); }
int32_t Flush(FileDeclaration& file) { return Simple(kOpFLUSH, file); }
int32_t Logout(FileDeclaration& file) { return Simple(kOpLOGOUT, file); }
int32_t Commit(FileDeclaration& file) { return Simple(kOpCOMMIT, file); }
int32_t Rollback(FileDeclaration& file) { return Simple(kOpROLLBACK, file); }

int32_t StartTransaction(FileDeclaration& file, int32_t transactionCode) {
  OperationArguments args;
  args.transactionCode = transactionCode;
  return FileOperation(kOpSTARTRAN, file, args);
}

int32_t EndTransaction(FileDeclaration& file, int32_t transactionCode) {
  OperationArguments args;
  args.transactionCode = transactionCode;
  return FileOperation(kOpENDTRAN, file, args);
}

int32_t BuildFile(FileDeclaration& file) { return Simple(kOpBUILDfile, file); }
int32_t BuildKey(KeyDeclaration& key) { return SimpleKey(kOpBUILDkey, key); }
int32_t BuildEvent(FileDeclaration& file) { return Simple(kOpBUILDevent, file); }

std::string Send(FileDeclaration& file, std::string_view text) {
  OperationArguments args;
  args.text = std::string(text);
  FileOperation(kOpSEND, file, args);
  return args.result;
}

std::string GetProperty(FileDeclaration& file, std::string_view property, int32_t index) {
  OperationArguments args;
  args.property = std::string(property);
  args.index = index;
  FileOperation(kOpGET_PROPERTY, file, args);
  return args.result;
}

int32_t SetProperty(FileDeclaration& file, std::string_view property, std::string_view value,
                    int32_t index) {
  OperationArguments args;
  args.property = std::string(property);
  args.text = std::string(value);
  args.index = index;
  return FileOperation(kOpSET_PROPERTY, file, args);
}

std::string GetKeyProperty(KeyDeclaration& key, std::string_view property, int32_t index) {
  OperationArguments args;
  args.property = std::string(property);
  args.index = index;
  KeyOperation(kOpGETPROPERTYkey, key, args);
  return args.result;
}

std::string GetNulls(FileDeclaration& file) {
  OperationArguments args;
  FileOperation(kOpGETNULLS, file, args);
  return args.result;
}

int32_t SetNulls(FileDeclaration& file, std::string_view nulls) {
  OperationArguments args;
  args.text = std::string(nulls);
  return FileOperation(kOpSETNULLS, file, args);
}

int32_t GetState(FileDeclaration& file, bool saveBlobs) {
  OperationArguments args;
  args.saveBlobs = saveBlobs ? 1 : 0;
  return FileOperation(kOpGETSTATE, file, args);
}

int32_t RestoreState(FileDeclaration& file, int32_t handle, bool restoreBuffer) {
  OperationArguments args;
  args.stateHandle = handle;
  args.restoreBuffer = restoreBuffer ? 1 : 0;
  return FileOperation(kOpRESTORESTATE, file, args);
}

int32_t FreeState(FileDeclaration& file, int32_t handle) {
  OperationArguments args;
  args.stateHandle = handle;
  return FileOperation(kOpFREESTATE, file, args);
}

}  // namespace kv::filesvc
