/*
 * Takes one file operation from a driver's entry point to its posted result. Dispatch brackets an
 * Operation object, whose Run finds or builds the file's instance, lets Perform check the state
 * and call the handler, then has Finish update the instance and Post set the error. Handlers and
 * nested operations may free or replace the instance, so the steps read file_.driverInstance again
 * instead of keeping a pointer across such calls. Outputs travel in the caller's arguments, and
 * the return value is either an error code or args.value.
 */
#include "filesvc/driver/driver_dispatch.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <string>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/driver/driver_trace.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/driver/record_clear.h"
#include "filesvc/driver/saved_state.h"
#include "filesvc/driver/state_rules.h"
#include "filesvc/operations/open_mode_bits.h"
#include "platform/clock.h"

namespace kv::filesvc {

namespace {

constexpr uint32_t kLockRetryMilliseconds = 1000;
// LOCKfile waits for the lock; the pause keeps the wait from spinning.
constexpr uint32_t kLockRepeatMilliseconds = 10;
constexpr const char* kImportTitle = "File Import";
constexpr const char* kImportText = "File Driver does not support File Import";

std::atomic<DriverWarningHook> g_warningHook{nullptr};

// The hook is loaded once into a local, so another thread that removes it between the test and the
// call cannot leave a null pointer to call.
void ShowWarning(const char* title, const char* text) {
  if (DriverWarningHook hook = g_warningHook.load()) {
    hook(title, text);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title, text);
}

// Trims blanks and ignores the case of text, but word must already be in upper case: " register "
// matches "REGISTER". Text that is empty or all blanks matches only an empty word. The cast to
// unsigned char is needed because toupper is undefined for negative values.
bool SameText(std::string_view text, std::string_view word) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return word.empty();
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

// Operations before which the declared texts are read again. Perform does so only while the file
// is closed, so an open file keeps the name it was opened with.
bool RefreshesName(int32_t opcode) {
  switch (opcode) {
    case kOpBUILDfile: case kOpCOPY: case kOpCREATE: case kOpEMPTY: case kOpNAME:
    case kOpOPEN: case kOpPACK: case kOpREMOVE: case kOpRENAME: case kOpSHARE:
    case kOpBYTES: case kOpSEND: case kOpGET_PROPERTY:
      return true;
    default:
      return false;
  }
}

bool IsSequenceRead(int32_t opcode) {
  return opcode == kOpNEXT || opcode == kOpPREVIOUS || opcode == kOpSKIP;
}

// The operations that start a sequence in key order. RememberSequence takes a new start not listed
// here as file order.
bool IsKeySequenceStart(int32_t opcode) {
  switch (opcode) {
    case kOpSETkey: case kOpSETkeykey: case kOpSETkeyptr: case kOpSETkeykeyptr:
    case kOpRESETkey:
      return true;
    default:
      return false;
  }
}

bool TakesSetPointer(int32_t opcode) {
  return opcode == kOpSETfileptr || opcode == kOpSETkeyptr || opcode == kOpSETkeykeyptr;
}

// A file can opt out through its run-time flags, and the two internal codes are left out for every
// file.
bool ShouldTrace(int32_t opcode, const FileDeclaration& file, const DriverInstance& instance) {
  return instance.trace.on && (file.runtimeFlags & kFileNotTraced) == 0 &&
         opcode != kOpInternal87 && opcode != kOpInternal91;
}

// One operation through the skeleton.
class Operation {
 public:
  Operation(Driver& driver, int32_t opcode, FileDeclaration& file, OperationArguments& args)
      : driver_(driver), opcode_(opcode), file_(file), args_(args) {}

  // The value starts at 0 because Post returns it on success, and a handler that sets nothing must
  // not hand back the caller's old number. The result text is cleared only for operations that
  // answer with a string. When no instance can be had, the error is posted at once, as there is no
  // state to update.
  int32_t Run() {
    if (HasStringResult(opcode_)) args_.result.clear();
    args_.value = 0;
    DriverInstance* instance = nullptr;
    const int32_t acquired = AcquireInstance(&instance);
    if (acquired != kNoError) return Post(acquired);
    if (instance == nullptr) return kNoError;  // CLOSE or DESTROY of a file never used
    // A read position noted by the last NEXT or PREVIOUS becomes text before
    // any other operation can change what the driver makes it from.
    if (instance->readPositionNoted && opcode_ != kOpNEXT && opcode_ != kOpPREVIOUS) {
      instance->lastReadPosition = driver_.NotedReadPosition(*instance, file_);
      instance->readPositionNoted = false;
    }
    // The clock is read only for a traced operation; tracing that starts
    // during the operation starts the clock itself (SetTraceFile).
    if (instance->trace.on) StartTraceTimer(instance->trace);
    // The order is fixed: Finish may clear the error state after a success, and Post then sets it
    // after a failure.
    const int32_t result = Perform(*instance);
    Finish(result);
    return Post(result);
  }

 private:
  // Dispatch steps 3, 4 and 6 (driver_dispatch.h): the instance, rebuilt when broken, made when missing.
  int32_t AcquireInstance(DriverInstance** out) {
    // Without kFileThread several threads can reach the same declaration, so finding and creating
    // its instance is done under the driver's lock. The lock ends with this method and does not
    // cover the handler.
    std::unique_lock<std::recursive_mutex> lock(driver_.instanceLock(), std::defer_lock);
    if ((file_.attributes & kFileThread) == 0) lock.lock();
    DriverInstance* instance = file_.driverInstance;
    // DESTROY is let through with a broken instance, because its own handler closes and frees it.
    // For a broken instance CLOSE gets the clean-up below, no new instance is built, and Run
    // answers success.
    if (instance != nullptr && instance->broken && opcode_ != kOpDESTROY) {
      DestroyBroken(*instance);
      // The instance was freed by the call above, so the local pointer must not be used again.
      instance = nullptr;
    }
    if (instance == nullptr && opcode_ != kOpCLOSE && opcode_ != kOpDESTROY) {
      if (const int32_t result = CreateDriverInstance(driver_, file_); result != kNoError) {
        return result;
      }
      instance = file_.driverInstance;
    }
    *out = instance;
    return kNoError;
  }

  // Uses arguments of its own, so the caller's values and texts survive the clean-up. The driver's
  // DESTROY runs first to close what is open; its result is dropped, since the instance is freed
  // either way.
  void DestroyBroken(DriverInstance& instance) {
    OperationArguments args;
    driver_.RunHandler(kOpDESTROY, instance, file_, [&] {
      return driver_.Handle(kOpDESTROY, instance, file_, args);
    });
    DestroyDriverInstance(file_);
  }

  // Dispatch steps 8 to 16 (driver_dispatch.h).
  int32_t Perform(DriverInstance& start) {
    DriverInstance* instance = &start;
    // Only reads in sequence take up a restored position. The nested operations this runs may
    // replace the instance, which is why it is fetched again afterwards.
    if (IsSequenceRead(opcode_) && instance->pendingReposition) {
      if (const int32_t result = Reposition(*instance); result != kNoError) return result;
      instance = file_.driverInstance;
      if (instance == nullptr) return kFileNotOpen;
    }
    if (const int32_t result = driver_.CheckDamaged(opcode_, *instance, file_); result != 0) {
      return result;
    }
    const int32_t checked = Check(*instance);
    // Cleared even when the check fails, because Finish hands this word to UpdateState and
    // Remember acts on it; flags of an earlier operation must not act again.
    instance->afterFlags = 0;
    if (checked != kNoError) return checked;
    if (RefreshesName(opcode_) && !instance->IsOpen()) RefreshDeclaredTexts(*instance, file_);
    // Set only here, so a result that came from the checks above cannot mark the instance as
    // broken.
    fromHandler_ = true;
    int32_t result = RunHandler(*instance);
    // The handler may have freed or replaced the instance. With none left there is nothing to
    // trace and no step to add.
    instance = file_.driverInstance;
    if (instance == nullptr) return result;
    if (ShouldTrace(opcode_, file_, *instance)) {
      WriteTraceLine(*instance, file_, opcode_, args_.key, result);
    }
    if ((file_.runtimeFlags & kFileRedirected) == 0) {
      result = driver_.AfterOperationStep(opcode_, *instance, file_, result);
    }
    return result;
  }

  // Collects what the state rules need. A key operation without a key is refused straight away. A
  // key that this instance does not know is passed on as belonging to another instance, and the
  // index state is supplied only for keys that carry the empty-index attribute.
  int32_t Check(DriverInstance& instance) {
    StateCheckInput input;
    input.state = instance.stateWord;
    input.position = args_.position;
    if (IsKeyOperation(opcode_)) {
      if (args_.key == nullptr) return kInvalidNumberOfParameters;
      DriverKeyEntry* key = instance.KeyEntry(args_.key);
      input.keyOfOtherInstance = key == nullptr;
      if (key != nullptr && (key->attributes & kDriverKeyEmptyIndex)) {
        input.indexState = &key->indexState;
      }
    }
    return CheckState(opcode_, input);
  }

  // Dispatch step 10 (driver_dispatch.h): a position left by RESTORESTATE is taken up before the read.
  int32_t Reposition(DriverInstance& instance) {
    // A copy, because the nested operations below may drop the pending position or free the
    // instance that holds it. For the same reason the key is kept as its declaration and not as an
    // entry of the instance.
    const std::string pending = *instance.pendingReposition;
    KeyDeclaration* key =
        instance.sequenceKey != nullptr ? instance.sequenceKey->declaration : nullptr;
    if (const int32_t result = Reset(key, pending); result != kNoError) return result;
    OperationArguments read;
    // One record is read from the restored position to see what is there now; SKIP reads it with
    // PREVIOUS. If the read fails, the sequence is put back at the restored position and the outer
    // operation meets the condition itself.
    if (FileOperation(opcode_ == kOpNEXT ? kOpNEXT : kOpPREVIOUS, file_, read) != kNoError) {
      return Reset(key, pending);
    }
    DriverInstance* now = file_.driverInstance;
    if (now == nullptr) return kFileNotOpen;
    const std::string position = driver_.RecordPosition(*now, file_, now->sequenceKey);
    // If the read found the very record that was saved, the sequence already stands right and the
    // outer read goes on from it. If it found a different one, the sequence is set back to that
    // record first, so it is not passed over.
    return position == pending ? kNoError : Reset(key, position);
  }

  // A null key means file order. The position string has to come from the same order, since it is
  // handed on unchanged.
  int32_t Reset(KeyDeclaration* key, const std::string& position) {
    OperationArguments args;
    args.position = position;
    if (key != nullptr) {
      args.key = key;
      return FileOperation(kOpRESETkey, file_, args);
    }
    return FileOperation(kOpRESETfile, file_, args);
  }

  // Dispatch step 14 (driver_dispatch.h).
  int32_t RunHandler(DriverInstance& instance) {
    switch (opcode_) {
      case kOpLOCKfile: return LockRepeating(instance);
      case kOpLOCKfilesec: return LockRetrying(instance);
      default: return RunOnce(instance);
    }
  }

  // The framework's own handlers go through the driver's wrapper too. The locking loops call this
  // anew for each try, so a recovery point covers one attempt and not the pauses between them.
  int32_t RunOnce(DriverInstance& instance) {
    return driver_.RunHandler(opcode_, instance, file_,
                              [&] { return Handle(instance); });
  }

  // Has no time limit: it goes on for as long as the handler says the file is already locked.
  // Success and other errors end it at once.
  int32_t LockRepeating(DriverInstance& instance) {
    int32_t result = RunOnce(instance);
    while (result == kFileAlreadyLocked) {
      driver_.WaitBeforeRetry(opcode_, file_, kLockRepeatMilliseconds);
      result = RunOnce(instance);
    }
    return result;
  }

  // Retries after any error, not only when the file is locked. The limit is counted in ticks, 100
  // to a second, and tested after the pause. With 3 seconds the tries fall at about 0, 1 and 2
  // seconds, and the error is returned at 3. With 0 or less there is one try and one pause.
  int32_t LockRetrying(DriverInstance& instance) {
    const uint32_t start = platform::TickCount();
    // Widened before the multiplication, so a large number of seconds cannot overflow.
    const uint64_t limit = args_.seconds > 0 ? static_cast<uint64_t>(args_.seconds) * 100 : 0;
    for (;;) {
      const int32_t result = RunOnce(instance);
      if (result == kNoError || result == kOperationSkipped) return result;
      WriteTraceText(instance.trace, "Locking failed with error " + std::to_string(result));
      driver_.WaitBeforeRetry(opcode_, file_, kLockRetryMilliseconds);
      if (platform::TickCount() - start >= limit) return result;
    }
  }

  // The framework's own handlers, then the driver's.
  int32_t Handle(DriverInstance& instance) {
    // Cases that return here never reach the driver. A SEND with any other text breaks out of the
    // switch and goes to the driver like an ordinary operation.
    switch (opcode_) {
      case kOpNAME:
        args_.result = instance.name;
        return kNoError;
      case kOpQUERY_KEY:
        // Succeeds without setting anything, so the caller gets the 0 that Run put into
        // args_.value.
        return kNoError;
      case kOpCLEAR:
        return ClearFileBuffers(instance, file_, args_.how);
      case kOpInternal91:
        args_.value = driver_.identity();
        return kNoError;
      case kOpGETSTATE:
        return GetStateHandler(instance, file_, args_);
      case kOpRESTORESTATE:
        return RestoreStateHandler(file_, args_);
      case kOpFREESTATE:
        return FreeStateHandler(args_);
      case kOpBareInstance:
        return kUnsupportedFunction;
      case kOpSEND:
        if (SameText(args_.text, "REGISTER")) return Register(instance);
        if (SameText(args_.text, "IMPORTFILE")) return ImportFile(instance);
        break;
      default:
        break;
    }
    return driver_.Handle(opcode_, instance, file_, args_);
  }

  // Gives the identity both as a number, which becomes the operation's return value, and as text.
  // An instance of a file that is not open is marked broken, so the next operation on it builds a
  // fresh one.
  int32_t Register(DriverInstance& instance) {
    args_.value = driver_.identity();
    args_.result = std::to_string(driver_.identity());
    if (!instance.IsOpen()) instance.broken = true;
    return kNoError;
  }

  // Answers kFileNotOpen whether or not the file is open; the state of the file decides only
  // whether the warning is shown.
  int32_t ImportFile(DriverInstance& instance) {
    if (!instance.IsOpen()) ShowWarning(kImportTitle, kImportText);
    return kFileNotOpen;
  }

  // Dispatch steps 18 and 20 (driver_dispatch.h).
  void Finish(int32_t result) {
    // Read again because the handler may have freed it, in which case no state is left to update.
    DriverInstance* instance = file_.driverInstance;
    if (instance == nullptr) return;
    DriverKeyEntry* key = IsKeyOperation(opcode_) ? instance->KeyEntry(args_.key) : nullptr;
    uint32_t* indexState =
        key != nullptr && (key->attributes & kDriverKeyEmptyIndex) ? &key->indexState : nullptr;
    // Runs before Remember, which relies on the after-flags and on the state word being up to
    // date.
    UpdateState(opcode_, result, instance->stateWord, indexState, instance->afterFlags);
    // A skipped operation is recorded as 0, as it counts as no error.
    instance->lastError = result == kOperationSkipped ? 0 : result;
    if (result == kNoError) Remember(*instance, key);
    if (fromHandler_ && MarksBroken(result)) instance->broken = true;
    // Has to come last, since it frees the instance the lines above write to. It happens whatever
    // the handler answered, so a failed DESTROY still ends the instance.
    if (opcode_ == kOpDESTROY) DestroyDriverInstance(file_);
  }

  // A 47 marks the declaration as not matching its file, so the instance is
  // rebuilt at the next operation. RESTORESTATE's 47 is another matter: it
  // says the state handle was saved for another file, and the instance,
  // whose declaration is fine, stays as it is (rebuilding it would close
  // the file under the program).
  bool MarksBroken(int32_t result) const {
    if (result == kInvalidRecordDeclaration) return opcode_ != kOpRESTORESTATE;
    // A failed CREATE also calls for a rebuild, but a skipped one does not.
    return opcode_ == kOpCREATE && result != kNoError && result != kOperationSkipped;
  }

  // Runs only after a success, so a failed operation leaves the remembered sequence, open mode and
  // hold time as they were.
  void Remember(DriverInstance& instance, DriverKeyEntry* key) {
    const uint32_t flags = instance.afterFlags;
    if (flags & kAfterClearError) ClearError();
    if (flags & kAfterRememberSequence) RememberSequence(instance, key);
    if (flags & kAfterRememberRecordOperation) {
      // If both flags are set, remembering wins over forgetting.
      instance.lastRecordOperation = opcode_;
    } else if (flags & kAfterForgetRecordOperation) {
      instance.lastRecordOperation = 0;
    }
    if (flags & kAfterDropReposition) instance.pendingReposition.reset();
    switch (opcode_) {
      // -1 stands for a HOLD given without a number of seconds.
      case kOpHOLDfile: instance.holdSeconds = -1; break;
      case kOpHOLDfilesec: instance.holdSeconds = args_.seconds; break;
      case kOpOPEN: case kOpSHARE: RememberOpenMode(instance); break;
      case kOpCLOSE:
        if (file_.activity != nullptr) file_.activity->openMode = 0;
        break;
      default: break;
    }
  }

  // Reads in sequence keep the current order and only record where they got to, while the other
  // operations start a new sequence and replace the order.
  void RememberSequence(DriverInstance& instance, DriverKeyEntry* key) {
    instance.lastSequenceOperation = opcode_;
    instance.lastSequenceResult = kNoError;
    if (opcode_ == kOpNEXT || opcode_ == kOpPREVIOUS) {
      // True means the driver took only a note; Run then asks for the text before the next
      // operation other than NEXT or PREVIOUS.
      instance.readPositionNoted = driver_.NoteReadPosition(instance, file_, instance.sequenceKey);
      return;
    }
    if (opcode_ == kOpSKIP) return;
    // Also clears an earlier key: after SETfile the sequence runs in file order again.
    instance.sequenceKey = IsKeySequenceStart(opcode_) ? key : nullptr;
    // The key of SETfilekey is kept apart, because that operation starts a sequence in file order
    // and sequenceKey is null for it.
    if (opcode_ == kOpSETfilekey) instance.setKey = key;
    if (TakesSetPointer(opcode_)) instance.setPointer = args_.pointer;
    if (opcode_ == kOpRESETfile || opcode_ == kOpRESETkey) {
      instance.lastResetPosition = args_.position;
    }
  }

  // Each flag is either set or cleared, so nothing of an earlier open mode stays in the state
  // word. Any access bit counts as write access, and both share modes that keep other writers out
  // count as exclusive.
  void RememberOpenMode(DriverInstance& instance) {
    const int32_t mode = args_.mode;
    instance.openMode = mode;
    if (static_cast<uint32_t>(mode) & kAccessMask) {
      instance.stateWord |= kStateWriteAccess;
    } else {
      instance.stateWord &= ~kStateWriteAccess;
    }
    const uint32_t share = static_cast<uint32_t>(mode) & kShareMask;
    if (share == kShareDenyAll || share == kShareDenyWrite) {
      instance.stateWord |= kStateExclusive;
    } else {
      instance.stateWord &= ~kStateExclusive;
    }
    if (file_.activity != nullptr) file_.activity->openMode = RecordedOpenMode(mode);
  }

  // Dispatch step 21 (driver_dispatch.h).
  int32_t Post(int32_t result) {
    // A skipped operation posts nothing, although its code is still returned below.
    if (result != kNoError && result != kOperationSkipped) {
      SetError(result);
      SetErrorFile(&file_);
    }
    // A returned number can be a value or an error code: a blob of 80 bytes and error 80 look the
    // same here, and only the posted error tells them apart.
    if (result == kNoError) return args_.value;
    // A failed test for the beginning or end of a file reads as true, so a loop that runs until
    // EOF stops instead of going round for ever.
    if (opcode_ == kOpBOF || opcode_ == kOpEOF) return 1;
    return result;
  }

  Driver& driver_;
  const int32_t opcode_;
  FileDeclaration& file_;
  OperationArguments& args_;
  bool fromHandler_ = false;
};

}  // namespace

// QUERY_VIEW is answered before the driver hears of the operation, so it gets neither the Begin
// nor the End call and needs no instance. For the rest, EndOperation comes after the error is
// posted.
int32_t Dispatch(Driver& driver, int32_t opcode, FileDeclaration& file,
                 OperationArguments& args) {
  if (opcode == kOpQUERY_VIEW) return kNoError;
  driver.BeginOperation(opcode, file);
  const int32_t result = Operation(driver, opcode, file, args).Run();
  driver.EndOperation(opcode, file);
  return result;
}

// Answers the hook that was set before, so a caller can put it back. Setting null returns the
// warnings to stderr.
DriverWarningHook SetDriverWarningHook(DriverWarningHook hook) {
  return g_warningHook.exchange(hook);
}

}  // namespace kv::filesvc
