// Driver: what a file driver plugs into the driver framework.
//
// A driver stores files in one format ("VELMARIX" for the record-file engine,
// "ASCII" for the text-line driver). It has one entry point, a DriverEntry
// function that the declarations name and that does nothing but
//
//     return Dispatch(TheDriver(), opcode, file, args);
//
// Dispatch (driver_dispatch.h) is the skeleton every driver shares: it finds
// or builds the file's DriverInstance, checks the operation against the state
// rules, runs the handler, updates the state and posts the error. The driver
// supplies the handlers (Handle) and the parts of the skeleton that differ
// between drivers, through the virtual functions below; each has a default
// that does nothing special.
//
// A driver object lives for the whole process (a function-local static) and is
// shared by every thread; its handlers are called on the operating thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/declarations/declaration_check.h"
#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::filesvc {

class Driver {
 public:
  Driver();
  virtual ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The driver's name, stored in each instance, shown in trace lines.
  virtual const char* name() const = 0;
  // The extension file name completion adds ("" for none).
  virtual std::string_view defaultExtension() const { return {}; }

  // A number that tells this driver from every other (Internal91, SEND
  // "REGISTER", transaction framing's driver identity); never 0.
  int32_t identity() const { return identity_; }

  // Guards reading and creating the instance of a file without THREAD
  // (re-entrant: a handler may issue nested operations on the same file).
  std::recursive_mutex& instanceLock() { return instanceLock_; }

  // --- Instances and declaration checks ---------------------------------

  // A new, empty instance; a driver with its own per-file state returns its
  // derived type.
  virtual std::unique_ptr<DriverInstance> NewInstance();
  // The capabilities put into each file's activity record.
  virtual ActivityCapabilities Capabilities() const { return {}; }
  // Field types the driver stores; any other type is field error 2 unless the
  // field lies over another.
  virtual bool AcceptsFieldType(uint8_t type) const = 0;
  // With the CREATE attribute, every field not lying over another must have
  // a label or an external name (field error 1).
  virtual bool RequiresFieldNames() const { return false; }
  // The driver's size checks of one field, after its type was accepted.
  // `recordTotal` is the running total of the fields checked so far that are
  // neither overlaid nor groups; the driver adds to it as it counts.
  virtual std::optional<DeclarationFault> CheckField(const DriverFieldEntry& field,
                                                     uint64_t& recordTotal) const;
  // The driver's own checks once fields, keys and memos are built.
  virtual std::optional<DeclarationFault> CheckTables(const DriverInstance& instance) const;

  // --- Handlers -----------------------------------------------------------

  // Runs `opcode` on the file and answers its error code: 0, -1 (nothing
  // done, nothing to post) or the error, which the dispatcher posts; a
  // numeric result goes into args.value, a string result into args.result.
  // Codes the driver does not implement answer 80 (kUnsupportedFunction). Not called for the codes the framework answers
  // itself: NAME, QUERY_KEY, CLEAR, Internal91, GETSTATE, RESTORESTATE,
  // FREESTATE, 107 and SEND "REGISTER"/"IMPORTFILE". DESTROY (also of a
  // broken instance) must close whatever the instance has open; the
  // framework then frees the instance.
  virtual int32_t Handle(int32_t opcode, DriverInstance& instance, FileDeclaration& file,
                         OperationArguments& args) = 0;

  // The position string of the current record, by `key` or in file order
  // (nullptr): what POSITIONkey or POSITIONfile would answer, without running
  // an operation. "" when there is none.
  virtual std::string RecordPosition(DriverInstance& instance, FileDeclaration& file,
                                     const DriverKeyEntry* key);
  // After a NEXT or PREVIOUS: the read position of the record it read, by
  // `key` (nullptr: file order), as RecordPosition answers it now. Returns
  // true when the driver only took a note, made into the very same text by
  // NotedReadPosition later; false when it stored the text in
  // lastReadPosition itself (the default). The framework asks for the text
  // before any operation but another NEXT or PREVIOUS begins (and such an
  // operation notes afresh when it succeeds), so a note has to outlast only
  // failed NEXTs and PREVIOUSes.
  virtual bool NoteReadPosition(DriverInstance& instance, FileDeclaration& file,
                                const DriverKeyEntry* key);
  virtual std::string NotedReadPosition(DriverInstance& instance, FileDeclaration& file);

  // --- Steps of the skeleton that a driver may add to ----------------------

  // Before anything else (after kOpQUERY_VIEW) and after everything else; nested
  // operations nest these calls.
  virtual void BeginOperation(int32_t opcode, FileDeclaration& file);
  virtual void EndOperation(int32_t opcode, FileDeclaration& file);
  // Before the state check, with an instance: a non-zero result (posted by
  // the driver's own texts) ends the operation.
  virtual int32_t CheckDamaged(int32_t opcode, DriverInstance& instance, FileDeclaration& file);
  // Runs a handler call; a driver may put a recovery point around it.
  virtual int32_t RunHandler(int32_t opcode, DriverInstance& instance, FileDeclaration& file,
                             const std::function<int32_t()>& handler);
  // The pause between two tries of LOCKfile (which repeats while the handler
  // answers 32) and LOCKfilesec (once a second). The default sleeps; a driver
  // that holds process-wide locks during an operation lets them go here, so
  // that the holder of the file lock can release it meanwhile.
  virtual void WaitBeforeRetry(int32_t opcode, FileDeclaration& file, uint32_t milliseconds);
  // After the handler (and the trace line), unless the file is redirected;
  // returns the operation's result (the handler's unless it was 0).
  virtual int32_t AfterOperationStep(int32_t opcode, DriverInstance& instance,
                                     FileDeclaration& file, int32_t result);

 private:
  const int32_t identity_;
  std::recursive_mutex instanceLock_;
};

}  // namespace kv::filesvc
