// RecordingDriver: a small driver on the driver framework, for tests only.
//
// It keeps its files in memory ("tables" by completed name, shared by every
// instance in the process), stores records in the order they were added
// (record numbers from 1) and orders a key by the bytes of its components
// (a descending component inverted) and then the record number. Positions are
// hexadecimal texts of that order ("00000003" in file order). Every call that
// reaches a handler is written to the call log, so tests can tell what the
// framework let through.
//
// Test knobs: `foreignLockTries` makes the next LOCKfile attempts on a table
// answer 32 as if another user held the lock; `nextHandlerResult` makes the
// next handler call of a given code fail with a given error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filesvc/driver/driver.h"
#include "filesvc/declarations/owned_declaration.h"

namespace kv::filesvc::testing {

struct StoredRecord {
  uint32_t id = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> memos;  // memo buffers and blob contents
};

struct StoredTable {
  std::vector<StoredRecord> records;
  uint32_t nextId = 1;
  const DriverInstance* lockedBy = nullptr;
  int foreignLockTries = 0;
};

struct RecordingInstance : DriverInstance {
  std::string path;            // the completed name while open
  std::string cursor;          // sort key of the last record read or the reset point
  bool cursorInclusive = false;
  bool cursorAtEdge = true;    // after SET: NEXT starts at the first, PREVIOUS at the last
  uint32_t current = 0;        // record number of the current record, 0 for none
  std::vector<std::vector<uint8_t>> blobs;  // one per memo entry
};

struct RecordedCall {
  int32_t opcode = 0;
  const FileDeclaration* file = nullptr;
  int32_t pointer = 0;
  int32_t mode = 0;
  std::string text;
};

class RecordingDriver : public Driver {
 public:
  static RecordingDriver& Instance();
  static int32_t Entry(int32_t opcode, FileDeclaration& file, OperationArguments& args);

  const char* name() const override { return "RECORDING"; }
  std::string_view defaultExtension() const override { return "REC"; }
  std::unique_ptr<DriverInstance> NewInstance() override;
  ActivityCapabilities Capabilities() const override;
  bool AcceptsFieldType(uint8_t type) const override;
  bool RequiresFieldNames() const override { return true; }
  std::optional<DeclarationFault> CheckTables(const DriverInstance& instance) const override;
  int32_t Handle(int32_t opcode, DriverInstance& instance, FileDeclaration& file,
                 OperationArguments& args) override;
  std::string RecordPosition(DriverInstance& instance, FileDeclaration& file,
                             const DriverKeyEntry* key) override;

  // Forgets every table and call, and every knob.
  void Reset();
  std::vector<RecordedCall> Calls();
  std::vector<int32_t> CallCodes(const FileDeclaration* file = nullptr);
  size_t CountCalls(int32_t opcode);
  void ForgetCalls();

  // Knobs.
  void SetForeignLockTries(const std::string& path, int tries);
  void FailNext(int32_t opcode, int32_t error);
  void SetKeyLimit(uint32_t bytes) { keyLimit_ = bytes; }

  // The records of a table ("" when it does not exist).
  size_t RecordCount(const std::string& path);
  bool TableExists(const std::string& path);

 private:
  RecordingDriver() = default;
  int32_t Run(int32_t opcode, RecordingInstance& instance, FileDeclaration& file,
              OperationArguments& args);
  StoredTable* TableOf(RecordingInstance& instance);

  std::mutex mutex_;
  std::map<std::string, StoredTable> tables_;
  std::vector<RecordedCall> calls_;
  std::map<int32_t, int32_t> failNext_;
  uint32_t keyLimit_ = 0;  // 0: no limit
};

// A STATES-like declaration bound to the recording driver, with a name.
std::unique_ptr<OwnedDeclaration> MakeTestStates(const char* name, uint8_t attributes);
std::unique_ptr<OwnedDeclaration> MakeTestPeople(const char* name, uint8_t attributes);

}  // namespace kv::filesvc::testing
