/*
 * Routes file operations from the driver framework to the PostgreSQL handlers. PostgresDriverEntry
 * passes the single driver object to filesvc::Dispatch, which works through its overrides. Handle
 * takes the mutex of a process-scope connection and then works in stages: first operations that
 * may run without an open table, then blob operations on contents held in memory, and last those
 * that need a layout, a valid key entry where one applies and a ready connection, which HandleOpen
 * runs. Reads with a hold armed go through ReadHolding, which repeats them while the record is
 * held elsewhere. The driver object has no fields; what lasts between calls is in the PgInstance.
 */
#include "pgdriver/postgres_driver.h"

#include <memory>
#include <mutex>
#include <optional>

#include "filesvc/driver/driver.h"
#include "filesvc/driver/driver_dispatch.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/driver/state_rules.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/transactions/transaction_property.h"
#include "filesvc/values/data_types.h"
#include "pgdriver/pg_operations.h"

namespace kv::pgdriver {

namespace {

using filesvc::DriverInstance;
using filesvc::DriverKeyEntry;
using filesvc::FileDeclaration;
using filesvc::OperationArguments;



// Offers the property to three owners in turn: transaction, blob value, framework. An empty
// optional means it is not theirs and the next one is asked, while a returned code, 0 included,
// ends the search. A property that none of them takes answers kUnsupportedFunction.
int32_t SetProperty(PgInstance& p, FileDeclaration& file, OperationArguments& args) {
  if (std::optional<int32_t> r = filesvc::SetTransactionProperty(p, file, args)) return *r;
  if (std::optional<int32_t> r = filesvc::SetBlobValueOperation(BlobsOf(p), args)) return *r;
  return filesvc::SetFrameworkProperty(p, file, args).value_or(filesvc::kUnsupportedFunction);
}

// Asks in the same order as SetProperty, so that a property is read from the owner that would have
// taken its write.
int32_t GetProperty(PgInstance& p, FileDeclaration& file, OperationArguments& args) {
  if (std::optional<int32_t> r = filesvc::GetTransactionProperty(p, file, args)) return *r;
  if (std::optional<int32_t> r = filesvc::GetBlobValueOperation(BlobsOf(p), args)) return *r;
  return filesvc::GetFrameworkProperty(p, file, args).value_or(filesvc::kUnsupportedFunction);
}

// Stops at the first key whose value another record already has; keys that allow duplicates come
// back from IsDuplicate as not found. With record 7 current, row 7 is left out of the comparison,
// so a record does not collide with itself. Without a current record 0 is passed, which leaves out
// no row, since record numbers are positive.
int32_t Duplicate(PgInstance& p, OperationArguments& args) {
  const int64_t except = (p.stateWord & filesvc::kStateCurrentRecord) != 0 ? p.currentRecord : 0;
  args.value = 0;
  for (const auto& key : p.keys) {
    bool found = false;
    if (const int32_t error = IsDuplicate(p, *key, except, &found)) return error;
    if (found) {
      args.value = 1;
      break;
    }
  }
  return 0;
}

// The handlers that need an open table.
int32_t HandleOpen(int32_t opcode, PgInstance& p, const DriverKeyEntry* key, OperationArguments& args) {
  using namespace filesvc;
  // The cases that dereference key rely on Handle having refused a key operation that has no key
  // entry.
  switch (opcode) {
    case kOpADD:
    case kOpAPPEND: return AddRecord(p);
    case kOpPUT: return PutRecord(p);
    case kOpPUTfileptr:
      // A hold belongs to the record that was current until now, so it is let go before the
      // pointer replaces that record. A pointer of 0 or less becomes 0, which PutRecord refuses
      // with kRecordNotAvailable.
      ReleaseRecord(p);
      p.currentRecord = args.pointer > 0 ? args.pointer : 0;
      if (p.currentRecord != 0) {
        // PUT of a record not read: its version is the one stored now.
        PgResult r = p.connection->Exec("SELECT xmin::text FROM " + p.quoted + " WHERE " +
                                            Quote(kRecordColumn) + " = $1",
                                        {std::to_string(p.currentRecord)});
        if (!r.ok()) return p.connection->Fail(r);
        if (r.rows() == 0) return kRecordNotAvailable;
        // PutRecord compares this version when the record is watched. Left as it was, it would be
        // that of the record read before, and the update could be refused as changed.
        p.currentVersion = r.text(0, 0);
      }
      return PutRecord(p);
    case kOpDELETE: return DeleteRecord(p);
    case kOpGETfileptr:
    case kOpGETkeyptr: return GetByNumber(p, args.pointer);
    // A file position is the record number in four bytes, so this is a plain read by number. A
    // position that is too short decodes to 0 and is not found.
    case kOpREGETfile: return GetByNumber(p, PositionRecord(args.position));
    case kOpGETfilekey: return GetByKey(p, *key);
    case kOpREGETkey: return RegetByKey(p, *key, args.position);
    case kOpRECORDSfile: return CountRecords(p, nullptr, args);
    case kOpRECORDSkey: return CountRecords(p, key, args);
    case kOpCOUNTRECORDS: return MoreRecordsThan(p, args);
    case kOpDUPLICATEkey: {
      bool found = false;
      const int32_t error = IsDuplicate(p, *key, p.currentRecord, &found);
      args.value = found ? 1 : 0;
      return error;
    }
    case kOpDUPLICATE: return Duplicate(p, args);
    case kOpPOINTERfile:
    case kOpPOINTERkey: args.value = static_cast<int32_t>(p.currentRecord); return 0;
    case kOpPOSITIONfile: args.result = FilePosition(p); return 0;
    case kOpPOSITIONkey: args.result = KeyPosition(p, *key); return 0;
    case kOpSETfile: case kOpSETfileptr: case kOpRESETfile: case kOpSETfilekey:
    case kOpSETkey: case kOpSETkeyptr: case kOpSETkeykey: case kOpSETkeykeyptr:
    case kOpRESETkey: return SetSequence(p, opcode, key, args);
    case kOpNEXT: return ReadNext(p, true);
    case kOpPREVIOUS: return ReadNext(p, false);
    case kOpSKIP: return Skip(p, args.records);
    case kOpEOF: return AtBoundary(p, true, &args.value);
    case kOpBOF: return AtBoundary(p, false, &args.value);
    case kOpEMPTY: return EmptyTable(p);
    case kOpLOCKfile:
    case kOpLOCKfilesec: return LockTable(p);
    case kOpUNLOCK: UnlockTable(p); return 0;
    case kOpRELEASE: ReleaseRecord(p); return 0;
    // HOLD and WATCH arm the next read through the state word; NOMEMO,
    // FLUSH, INVIEW and ENDVIEW have nothing to defer: every statement
    // outside a transaction is committed by the server when it ends.
    case kOpHOLDfile: case kOpHOLDfilesec: case kOpWATCH: case kOpNOMEMO:
    case kOpFLUSH: case kOpINVIEW: case kOpENDVIEW: return 0;
    case kOpBYTES: return TableBytes(p, args);
    default: return kUnsupportedFunction;
  }
}

class PostgresDriver final : public filesvc::Driver {
 public:
  const char* name() const override { return kPostgresDriverName; }

  // Handle and RecordPosition cast the instance to PgInstance unchecked, which holds because the
  // instances are made here.
  std::unique_ptr<DriverInstance> NewInstance() override { return std::make_unique<PgInstance>(); }

  // LOGOUT, COMMIT and ROLLBACK are the server's transaction; no table lock
  // is needed around it, since the server keeps transactions apart.
  filesvc::ActivityCapabilities Capabilities() const override {
    return {.canLogout = true, .canRollback = true, .canCommit = true,
            .lockBeforeLogout = false, .unlockAfter = false};
  }

  bool AcceptsFieldType(uint8_t type) const override { return filesvc::IsFileFieldType(type); }
  bool RequiresFieldNames() const override { return true; }

  int32_t Handle(int32_t opcode, DriverInstance& instance, FileDeclaration& file,
                 OperationArguments& args) override {
    auto& p = static_cast<PgInstance&>(instance);
    // A process-scope connection serves one operation at a time.
    std::unique_lock<std::recursive_mutex> serial;
    // libpq does not let two threads use one PGconn at the same time, so the mutex is kept for the
    // whole operation, across its several statements. THREAD files use a connection of their own
    // thread and skip it.
    if (p.connection != nullptr && !p.threadScope()) {
      serial = std::unique_lock<std::recursive_mutex>(p.connection->mutex());
    }
    using namespace filesvc;
    switch (opcode) {
      case kOpOPEN:
      case kOpSHARE: {
        const int32_t result = OpenTable(p, args);
        // Blobs are attached after a successful open, so a refused one does not replace what the
        // instance holds.
        if (result == 0) AttachBlobs(p);
        return result;
      }
      case kOpCREATE: return CreateTable(p);
      case kOpCLOSE:
      case kOpDESTROY: {
        // The mutex is a member of the connection, and the reset below may drop the last reference
        // to it. Unlocking afterwards would touch a destroyed mutex, so the lock is given up
        // first.
        serial = {};
        const int32_t result = CloseTable(p);
        DetachBlobs(p);
        // An instance still enrolled in a transaction rolls it back when destroyed. This needs the
        // connection and so must come before the reset.
        if (opcode == kOpDESTROY && p.enrolled) EndTransaction(p, false);
        if (opcode == kOpDESTROY) p.connection.reset();
        return result;
      }
      case kOpSTREAM: case kOpSTARTRAN: case kOpENDTRAN: case kOpNothing:
      case kOpSETPROPERTYkey: return 0;
      case kOpSEND: args.result.clear(); return 0;
      case kOpLOGOUT:
        if (!p.attached()) return kFileNotOpen;
        if (const int32_t error = Connect(p)) return error;
        return Logout(p);
      case kOpCOMMIT: return EndTransaction(p, true);
      case kOpROLLBACK: return EndTransaction(p, false);
      case kOpSET_PROPERTY: return SetProperty(p, file, args);
      case kOpGET_PROPERTY: return GetProperty(p, file, args);
      case kOpBLOB_SET_PROP:
        if (std::optional<int32_t> r = filesvc::SetBlobPropertyOperation(BlobsOf(p), args)) return *r;
        return SetFrameworkProperty(p, file, args).value_or(kUnsupportedFunction);
      case kOpBLOB_GET_PROP:
        if (std::optional<int32_t> r = filesvc::GetBlobPropertyOperation(BlobsOf(p), args)) return *r;
        return GetFrameworkProperty(p, file, args).value_or(kUnsupportedFunction);
      case kOpGETPROPERTYkey:
        return GetFrameworkKeyProperty(p, file, args).value_or(kUnsupportedFunction);
      case kOpREMOVE: return RemoveTable(p);
      case kOpCOPY:
      case kOpRENAME: return CopyTable(p, args.text, opcode == kOpRENAME);
      case kOpBUILDfile:
      case kOpBUILDkey:
      case kOpPACK: return BuildTable(p);
      default: break;
    }
    // The handlers below dereference the layout, so an instance without one must not get past this
    // point.
    if (!p.attached()) return kUnsupportedFunction;
    // The blob operations work on the contents the instance holds.
    switch (opcode) {
      case kOpBLOB_SIZE: return filesvc::BlobSizeOperation(BlobsOf(p), args);
      case kOpBLOB_YIELD: return filesvc::BlobYieldOperation(BlobsOf(p), args);
      case kOpBLOB_TAKE: return filesvc::BlobTakeOperation(BlobsOf(p), args);
      default: break;
    }
    // The key is resolved before connecting, so a wrong key number is answered without a round
    // trip to the server.
    const DriverKeyEntry* key = IsKeyOperation(opcode) ? p.KeyEntry(args.key) : nullptr;
    if (IsKeyOperation(opcode) && key == nullptr) return kInvalidKeyFile;
    if (const int32_t error = Connect(p)) return error;
    int32_t result = 0;
    if (filesvc::IsRecordRead(opcode) && (p.stateWord & kStateHoldArmed) != 0) {
      // The whole handler is repeated, not just the attempt to lock, so a later try reads the
      // record as it stands then. If record 12 is held elsewhere, GetByNumber passes on 43 from
      // HoldRecord and the read starts again, until it gives another answer or the hold limit is
      // reached.
      result = ReadHolding(p, [&] { return HandleOpen(opcode, p, key, args); });
    } else {
      result = HandleOpen(opcode, p, key, args);
    }
    // Done whether the operation succeeded or not.
    if (filesvc::IsRecordOperation(opcode)) ClearBlobsTouched(p);
    return result;
  }

  std::string RecordPosition(DriverInstance& instance, FileDeclaration&,
                             const DriverKeyEntry* key) override {
    auto& p = static_cast<PgInstance&>(instance);
    if (!p.attached()) return {};
    return key != nullptr ? KeyPosition(p, *key) : FilePosition(p);
  }
};

PostgresDriver& TheDriver() {
  // Made on first use, which the language keeps thread-safe, and not deleted, so that a file
  // closed during static destruction at process exit still finds its driver.
  static PostgresDriver* const driver = new PostgresDriver;
  return *driver;
}

}  // namespace

int32_t PostgresDriverEntry(int32_t opcode, FileDeclaration& file, OperationArguments& args) {
  return filesvc::Dispatch(TheDriver(), opcode, file, args);
}

}  // namespace kv::pgdriver
