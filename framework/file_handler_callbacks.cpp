// FileHandler: the file callback, through which the runtime shows the
// handler every operation on its file, and the per-operation hooks.
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/operation_codes.h"
#include "framework/file_handler.h"

namespace kv::framework {

namespace {

using namespace filesvc;

// Sorts the runtime's operation codes into adds, writes, reads and deletes and passes them to the
// insert, update and delete hooks. The before entry cleans up when the file is destroyed and then
// dispatches; the after entry first updates the blob flag and the copy of the last read record.
// INVIEW joins the two sides: the before side sets it for an operation that carries a view, and
// operations nested in that one bypass the hooks until the after side clears it.
bool IsAdd(int32_t opcode) {
  return opcode == kOpADD || opcode == kOpAPPEND || opcode == kOpADDfilelen ||
         opcode == kOpAPPENDlen;
}

bool IsWrite(int32_t opcode) {
  return opcode == kOpPUT || opcode == kOpPUTfileptr || opcode == kOpPUTfileptrlen;
}

bool IsRead(int32_t opcode) {
  switch (opcode) {
    case kOpNEXT: case kOpPREVIOUS: case kOpGETfilekey: case kOpGETfileptr: case kOpGETkeyptr:
    case kOpGETfileptrlen: case kOpREGETfile: case kOpREGETkey:
      return true;
    default:
      return false;
  }
}

// The blob property that marks a blob's contents as changed.
constexpr int32_t kPropBlobChanged = 31894;

}  // namespace

bool FileHandler::BeforeOperation(int32_t opcode, uint32_t, OperationParameters& params, char*,
                                  uint32_t, char*, uint32_t, const uint8_t*) {
  if (opcode == kOpDESTROY && params.INDEX == 0) {
    ++INCALLBACK;
    CleanUp();
    --INCALLBACK;
  }
  return DispatchBefore(opcode, params) != 0;
}

bool FileHandler::AfterOperation(int32_t opcode, uint32_t, OperationParameters& params, char*,
                                 uint32_t, char*, uint32_t, const uint8_t*) {
  if (opcode == kOpBLOB_TAKE ||
      (opcode == kOpBLOB_SET_PROP && params.PROPERTY == std::to_string(kPropBlobChanged))) {
    BLOBCHANGED = 1;
  }
  // While the flag is set, MatchesImage answers "different" without comparing anything.
  if (opcode == kOpDELETE || IsAdd(opcode) || IsWrite(opcode)) BLOBCHANGED = 0;
  // Only a read that found its record replaces the copy.
  if (IsRead(opcode) && SAVEPREVIOUSBUFFER != 0 && BUFFER.address != nullptr &&
      filesvc::ErrorCode() == 0) {
    PREVIOUSBUFFER = std::make_unique<std::string>(reinterpret_cast<const char*>(BUFFER.address),
                                                   BUFFER.size);
  }
  return DispatchAfter(opcode, params) != 0;
}

uint8_t FileHandler::DispatchBefore(int32_t opcode, OperationParameters& params) {
  // An operation that arrives while the flag is set is nested in a view operation; 1 lets it go on
  // without a hook.
  if (INVIEW != 0) return 1;
  if (params.VIEW != nullptr) INVIEW = 1;
  if (opcode == kOpDELETE) return BeforeDelete();
  if (IsAdd(opcode)) return BeforeInsert(opcode, params.LEN);
  if (IsWrite(opcode)) return BeforeUpdate(params.POINTER, params.LEN);
  return 1;
}

uint8_t FileHandler::DispatchAfter(int32_t opcode, OperationParameters& params) {
  if (INVIEW != 0) {
    // Only the operation that carries the view ends the bracket; nested ones leave the flag alone.
    if (params.VIEW == nullptr) return 1;
    INVIEW = 0;
  }
  if (IsAdd(opcode)) return AfterInsert();
  if (IsWrite(opcode)) return AfterUpdate();
  if (opcode == kOpDELETE) return AfterDelete();
  return 1;
}

// The default hooks let everything pass. An override that returns 0 makes BeforeOperation or
// AfterOperation return false.
uint8_t FileHandler::BeforeDelete() { return 1; }
uint8_t FileHandler::AfterDelete() { return 1; }
uint8_t FileHandler::BeforeInsert(int32_t, int32_t) { return 1; }
uint8_t FileHandler::AfterInsert() { return 1; }
uint8_t FileHandler::BeforeUpdate(int32_t, int32_t) { return 1; }
uint8_t FileHandler::AfterUpdate() { return 1; }

}  // namespace kv::framework
