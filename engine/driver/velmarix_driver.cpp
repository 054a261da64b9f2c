#include "engine/driver/velmarix_driver.h"

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/store/cache_budget.h"
#include "engine/store/engine_fault.h"
#include "engine/store/lock_trace.h"
#include "engine/driver/operation_handlers.h"
#include "engine/driver/record_holds.h"
#include "engine/driver/table_locks.h"
#include "engine/driver/stream_failure.h"
#include "engine/driver/velmarix_declaration_limits.h"
#include "engine/driver/operation_transaction.h"
#include "engine/driver/velmarix_driver_locks.h"
#include "engine/driver/process_end.h"
#include "engine/store/lock_wait.h"
#include "engine/tx/transaction_set.h"
#include "engine/driver/velmarix_instance.h"
#include "engine/driver/velmarix_options.h"
#include "filesvc/values/data_types.h"
#include "filesvc/driver/driver.h"
#include "filesvc/driver/driver_dispatch.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/transactions/transaction_property.h"

namespace kv::engine {

namespace {

using filesvc::DriverInstance;
using filesvc::DriverKeyEntry;
using filesvc::FileDeclaration;
using filesvc::OperationArguments;

constexpr uint32_t kStateStreaming = 0x0008;
constexpr uint32_t kStateBuilding = 0x4000;

// The outcome of the calling thread's STARTRAN: its writer lock is kept only
// when it succeeded.
thread_local int32_t t_startranResult = 0;

void PostFault(int number) {
  filesvc::SetFileError(std::to_string(number), FaultMessage(number, true));
}


// The operations that store or remove records of the table.
bool ChangesRecords(int32_t opcode) {
  switch (opcode) {
    case filesvc::kOpADD: case filesvc::kOpAPPEND: case filesvc::kOpPUT:
    case filesvc::kOpPUTfileptr: case filesvc::kOpDELETE: case filesvc::kOpEMPTY:
      return true;
    default:
      return false;
  }
}

// The operations a damaged instance still runs. DESTROY is among them: it
// must let go of the file, its locks and the instance whatever state they are
// in; answering it with 90 would leave them behind for the rest of the
// process (a thread's end would then find the file still held).
bool SurvivesDamage(int32_t opcode) {
  return opcode == filesvc::kOpCLOSE || opcode == filesvc::kOpNAME ||
         opcode == filesvc::kOpREMOVE || opcode == filesvc::kOpDESTROY;
}

int32_t SetProperty(VelmarixInstance& v, FileDeclaration& file, OperationArguments& args) {
  if (std::optional<int32_t> r = filesvc::SetTransactionProperty(v, file, args)) return *r;
  if (std::optional<int32_t> r = filesvc::SetBlobValueOperation(BlobsOf(v), args)) return *r;
  if (filesvc::PropertyNumber(args) == kPropFullBuild) {
    SetFullBuildProperty(v.options, args.text);
    return 0;
  }
  // Reads of a Velmarix file come from its page cache: a read-ahead count
  // is accepted and has no effect.
  if (filesvc::PropertyNumber(args) == filesvc::kPropReadAhead) return 0;
  return filesvc::SetFrameworkProperty(v, file, args).value_or(filesvc::kUnsupportedFunction);
}

int32_t GetProperty(VelmarixInstance& v, FileDeclaration& file, OperationArguments& args) {
  if (std::optional<int32_t> r = filesvc::GetTransactionProperty(v, file, args)) return *r;
  if (std::optional<int32_t> r = filesvc::GetBlobValueOperation(BlobsOf(v), args)) return *r;
  if (filesvc::PropertyNumber(args) == kPropFullBuild) {
    args.result = FullBuildProperty(v.options);
    return 0;
  }
  if (filesvc::PropertyNumber(args) == filesvc::kPropReadAhead) {
    args.result.clear();
    return 0;
  }
  return filesvc::GetFrameworkProperty(v, file, args).value_or(filesvc::kUnsupportedFunction);
}

// The handlers that need an open table; the state rules let them through
// only on an open file, so the table is there.
int32_t HandleOpen(int32_t opcode, VelmarixInstance& v, const DriverKeyEntry* key,
                   OperationArguments& args) {
  using namespace filesvc;
  switch (opcode) {
    case kOpADD: return AddRecord(v, false);
    case kOpAPPEND: return AddRecord(v, true);
    case kOpPUT: return PutRecord(v);
    case kOpDELETE: return DeleteRecord(v);
    case kOpGETfileptr:
    case kOpGETkeyptr: return GetByNumber(v, args.pointer > 0 ? static_cast<uint32_t>(args.pointer) : 0);
    case kOpREGETfile: {
      const std::string& p = args.position;
      const uint32_t r = p.size() >= 4 ? LoadBE32(reinterpret_cast<const uint8_t*>(p.data())) : 0;
      return GetByNumber(v, r);
    }
    case kOpGETfilekey: return GetByKey(v, *key);
    case kOpRECORDSfile: return CountRecords(v, args);
    case kOpRECORDSkey: return CountEntries(v, *key, args);
    case kOpCOUNTRECORDS: return MoreRecordsThan(v, args);
    case kOpDUPLICATEkey: return IsDuplicate(v, *key, args);
    case kOpPOINTERfile:
    case kOpPOINTERkey: args.value = static_cast<int32_t>(v.currentRecord); return 0;
    case kOpPOSITIONfile: args.result = FilePosition(v); return 0;
    case kOpPOSITIONkey: args.result = KeyPosition(v, *key); return 0;
    case kOpSETfile:
    case kOpSETfileptr:
    case kOpRESETfile:
    case kOpSETfilekey:
    case kOpSETkey:
    case kOpSETkeyptr:
    case kOpSETkeykey:
    case kOpSETkeykeyptr:
    case kOpRESETkey: return SetSequence(v, opcode, key, args);
    case kOpNEXT: return ReadNext(v, true);
    case kOpPREVIOUS: return ReadNext(v, false);
    case kOpEOF: args.value = AtBoundary(v, true); return 0;
    case kOpBOF: args.value = AtBoundary(v, false); return 0;
    case kOpFLUSH: return FlushTable(v);
    case kOpEMPTY:
      v.keySet->DiscardDynamicIndexes();
      return EmptyTable(v);
    case kOpDUPLICATE: return IsDuplicateAny(v, args);
    case kOpPUTfileptr:
      ReleaseRecord(v);
      return PutPointer(v, args.pointer);
    case kOpLOCKfile:
    case kOpLOCKfilesec: return LockTable(v);
    case kOpUNLOCK: UnlockTable(v); return 0;
    case kOpRELEASE: ReleaseRecord(v); return 0;
    // HOLD and WATCH arm the next read through the state word.
    case kOpHOLDfile:
    case kOpHOLDfilesec:
    case kOpWATCH: return 0;
    case kOpREGETkey: return RegetByKey(v, *key, args.position);
    case kOpNOMEMO: return RequestNoMemo(v);
    case kOpBLOB_SIZE: return filesvc::BlobSizeOperation(BlobsOf(v), args);
    case kOpBLOB_YIELD: return filesvc::BlobYieldOperation(BlobsOf(v), args);
    case kOpBLOB_TAKE: return filesvc::BlobTakeOperation(BlobsOf(v), args);
    case kOpSKIP: return Skip(v, args.records);
    case kOpINVIEW:
      if ((v.stateWord & kStateStreaming) == 0) v.inView = true;
      return 0;
    case kOpENDVIEW:
      if (!v.inView) return 0;
      v.inView = false;
      return FlushTable(v);
    default: return kUnsupportedFunction;
  }
}

class VelmarixDriver final : public filesvc::Driver {
 public:
  const char* name() const override { return kVelmarixDriverName; }
  std::string_view defaultExtension() const override { return kVelmarixExtension; }

  std::unique_ptr<DriverInstance> NewInstance() override {
    CloseProcessFilesAtEnd();
    return std::make_unique<VelmarixInstance>();
  }

  // Velmarix files take part in transactions in every way.
  filesvc::ActivityCapabilities Capabilities() const override {
    return {.canLogout = true, .canRollback = true, .canCommit = true,
            .lockBeforeLogout = true, .unlockAfter = true};
  }

  bool AcceptsFieldType(uint8_t type) const override { return IsVelmarixFieldType(type); }
  bool RequiresFieldNames() const override { return true; }
  std::optional<filesvc::DeclarationFault> CheckField(const filesvc::DriverFieldEntry& field,
                                                      uint64_t& recordTotal) const override {
    return CheckFieldLimits(field, recordTotal);
  }
  std::optional<filesvc::DeclarationFault> CheckTables(const DriverInstance& instance) const override {
    return CheckDeclarationLimits(instance);
  }

  void BeginOperation(int32_t opcode, FileDeclaration&) override {
    VelmarixDriverLocks::Begin(opcode);
    if (opcode == filesvc::kOpSTARTRAN) t_startranResult = -1;
  }
  void EndOperation(int32_t opcode, FileDeclaration&) override {
    VelmarixDriverLocks::End(opcode, opcode != filesvc::kOpSTARTRAN || t_startranResult == 0);
  }

  // Waiting for another holder of a table lock: for a THREAD copy, the
  // holder may be another thread of this process, which must get to run.
  void WaitBeforeRetry(int32_t, FileDeclaration& file, uint32_t milliseconds) override {
    VelmarixDriverLocks::Pause(milliseconds, (file.attributes & filesvc::kFileThread) != 0);
  }

  int32_t CheckDamaged(int32_t opcode, DriverInstance& instance, FileDeclaration&) override {
    const auto& v = static_cast<VelmarixInstance&>(instance);
    if (const int32_t failure = StreamFailureBefore(v, opcode)) return failure;
    if (v.damage == 0 || SurvivesDamage(opcode)) return 0;
    PostFault(v.damage);
    return filesvc::kFileSystemError;
  }

  int32_t RunHandler(int32_t opcode, DriverInstance& instance, FileDeclaration&,
                     const std::function<int32_t()>& handler) override {
    LockTraceScope trace(&instance.trace);
    LockWaitScope wait(LockWaitOf(static_cast<VelmarixInstance&>(instance)));
    const int32_t result = Recover(static_cast<VelmarixInstance&>(instance), handler);
    if (opcode == filesvc::kOpSTARTRAN) t_startranResult = result;
    return result;
  }

  int32_t AfterOperationStep(int32_t opcode, DriverInstance& instance, FileDeclaration&,
                             int32_t result) override {
    auto& v = static_cast<VelmarixInstance&>(instance);
    LockTraceScope trace(&instance.trace);
    LockWaitScope wait(LockWaitOf(v));
    AfterMemoOperation(v, opcode, result);
    const int32_t step = Recover(v, [&] { return CommitStep(v); });
    // The lock of a PUT or DELETE lasts until its change is committed.
    UnlockAfterWrite(v);
    const int32_t final_result = StreamFailureAfter(v, opcode, result != 0 ? result : step);
    if (opcode == filesvc::kOpSTARTRAN) t_startranResult = final_result;
    return final_result;
  }

  int32_t Handle(int32_t opcode, DriverInstance& instance, FileDeclaration& file,
                 OperationArguments& args) override {
    auto& v = static_cast<VelmarixInstance&>(instance);
    using namespace filesvc;
    switch (opcode) {
      case kOpOPEN:
      case kOpSHARE:
        if (v.name.empty()) return kInvalidFilename;
        if (const int32_t error = OpenTable(v, args, false)) return error;
        AttachMemos(v);
        return 0;
      case kOpCREATE:
        if (v.name.empty() && (v.attributes & kInstanceCreate) != 0) return kInvalidFilename;
        return CreateTable(v);
      case kOpCLOSE:
      case kOpDESTROY:
        LeaveLocksAtClose(v);
        DetachMemos(v);
        return CloseTable(v);
      case kOpSTREAM:
      case kOpSTARTRAN:
      case kOpENDTRAN:
      case kOpNothing:
      case kOpSETPROPERTYkey: return 0;
      case kOpSEND: args.result = SendOption(v, args.text); return 0;
      case kOpLOGOUT: return LogoutTable(v);
      case kOpCOMMIT: return CommitTables(v);
      case kOpROLLBACK: return RollbackTables(v);
      case kOpSET_PROPERTY: return SetProperty(v, file, args);
      case kOpGET_PROPERTY: return GetProperty(v, file, args);
      case kOpBLOB_SET_PROP:
        if (std::optional<int32_t> r = filesvc::SetBlobPropertyOperation(BlobsOf(v), args)) return *r;
        return SetFrameworkProperty(v, file, args).value_or(kUnsupportedFunction);
      case kOpBLOB_GET_PROP:
        if (std::optional<int32_t> r = filesvc::GetBlobPropertyOperation(BlobsOf(v), args)) return *r;
        return GetFrameworkProperty(v, file, args).value_or(kUnsupportedFunction);
      case kOpGETPROPERTYkey:
        return GetFrameworkKeyProperty(v, file, args).value_or(kUnsupportedFunction);
      case kOpBYTES: return FileBytes(v, args);
      case kOpREMOVE:
        if (v.name.empty()) return kInvalidFilename;
        return RemoveTable(v);
      case kOpCOPY:
      case kOpRENAME:
        if (v.name.empty()) return kInvalidFilename;
        return CopyTable(v, args.text, opcode == kOpRENAME);
      case kOpBUILDfile:
      case kOpPACK:
      case kOpBUILDkey:
      case kOpBUILDdyn:
      case kOpBUILDdynfilter: return BuildOperation(opcode, v, file, args);
      case kOpBUILDevent: return RunDeferredBuild(v, file);
      default: break;
    }
    if (!v.attached() || v.table == nullptr) return kUnsupportedFunction;
    const DriverKeyEntry* key = IsKeyOperation(opcode) ? v.KeyEntry(args.key) : nullptr;
    if (IsKeyOperation(opcode) && key == nullptr) return kInvalidKeyFile;
    // Opened without a declared record, the table is read through its
    // stored definition; the program has no record of its own to store.
    if (v.storedLayout && ChangesRecords(opcode)) return kAccessDenied;
    // The reads of one record are retried under HOLD while they meet 43.
    if (filesvc::IsRecordRead(opcode) && HoldRequested(v)) {
      return ReadHolding(
          v, [&] { return HandleOpen(opcode, v, key, args); },
          [&] { Recover(v, [&] { return CommitStep(v); }); });
    }
    return HandleOpen(opcode, v, key, args);
  }

  std::string RecordPosition(DriverInstance& instance, FileDeclaration&,
                             const DriverKeyEntry* key) override {
    auto& v = static_cast<VelmarixInstance&>(instance);
    if (!v.attached() || v.table == nullptr) return {};
    return key != nullptr ? KeyPosition(v, *key) : FilePosition(v);
  }

  // A scan step only notes its position (the record image it read); the
  // text is made when the framework asks for it, which most scans never do.
  bool NoteReadPosition(DriverInstance& instance, FileDeclaration&,
                        const DriverKeyEntry* key) override {
    auto& v = static_cast<VelmarixInstance&>(instance);
    if (!v.attached() || v.table == nullptr) {
      v.notedPosition.none = true;
      return true;
    }
    engine::NoteReadPosition(v, key);
    return true;
  }
  std::string NotedReadPosition(DriverInstance& instance, FileDeclaration&) override {
    return engine::NotedReadPosition(static_cast<VelmarixInstance&>(instance));
  }

 private:
  // A thread's own copy waits for a byte-range lock without the driver's
  // locks: the holder may be another thread's copy of the same file, which
  // must get to finish its operation.
  // Not while a transaction of the process is under way: its set of files
  // is the whole process's, and no other thread may change it meanwhile.
  static LockWait LockWaitOf(const VelmarixInstance& v) {
    if (!v.threadScope()) return nullptr;
    return [](uint32_t milliseconds) {
      VelmarixDriverLocks::Pause(milliseconds, TransactionSet::Process().empty());
    };
  }

  // The recovery point: a fault damages the instance and answers 90.
  static int32_t Recover(VelmarixInstance& v, const std::function<int32_t()>& body) {
    try {
      return body();
    } catch (const EngineFault& fault) {
      v.damage = fault.number();
      PostFault(fault.number());
      return filesvc::kFileSystemError;
    } catch (const std::bad_alloc&) {
      return filesvc::kInsufficientMemory;
    }
  }

  static int32_t CommitStep(VelmarixInstance& v) {
    if (!v.attached()) return 0;
    PhysicalFile& file = *v.physicalFile;
    if (v.damage != 0) {
      // Never write what a faulted operation left half done.
      file.Discard();
      file.ReleaseOperationLock();
      return 0;
    }
    const bool streaming = (v.stateWord & kStateStreaming) != 0 &&
                           StreamMayDefer(file.cache().dirty_bytes(), v.deferredCount);
    if (streaming || (v.stateWord & kStateBuilding) != 0) {
      ++v.deferredCount;
      return 0;
    }
    v.deferredCount = 0;
    const int32_t result = file.Commit();
    NoteStreamCommit(v, (v.stateWord & kStateStreaming) != 0, result);
    if (result == 0) LeaveWriterMode(file);
    return result;
  }
};

// Lives for the whole process, so that a file released at the very end of a
// thread or of the program still finds it.
VelmarixDriver& TheDriver() {
  static VelmarixDriver* const driver = new VelmarixDriver;
  return *driver;
}

}  // namespace

bool IsVelmarixFieldType(int32_t type) {
  using filesvc::DataType;
  if (type >= filesvc::TypeNumber(DataType::BYTE) && type <= filesvc::TypeNumber(DataType::REAL)) {
    return true;
  }
  switch (type) {
    case filesvc::TypeNumber(DataType::DECIMAL):
    case filesvc::TypeNumber(DataType::STRING):
    case filesvc::TypeNumber(DataType::CSTRING):
    case filesvc::TypeNumber(DataType::PSTRING):
    case filesvc::TypeNumber(DataType::GROUP): return true;
    default: return false;
  }
}

bool StreamMayDefer(size_t dirty_bytes, uint32_t deferred) {
  return dirty_bytes < CacheBudget::Process().limit() / kStreamBudgetShare &&
         deferred < kStreamDeferLimit;
}

int32_t VelmarixDriverEntry(int32_t opcode, FileDeclaration& file, OperationArguments& args) {
  return filesvc::Dispatch(TheDriver(), opcode, file, args);
}

}  // namespace kv::engine
