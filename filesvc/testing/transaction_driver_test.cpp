/*
 * Runs test drivers that differ in name and activity capabilities but share the RecordingDriver's
 * tables and call log. A call enters through the entry function bound to the declaration, goes
 * through Dispatch and reaches Handle, which may answer a transaction property itself and
 * otherwise forwards to the store, handing it a planned failure first. Planned failures and noted
 * transaction codes are kept per driver under its own mutex, and they stay until used or
 * forgotten.
 */
#include "filesvc/testing/transaction_driver_test.h"

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/driver/driver_dispatch.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/transactions/transaction_property.h"

namespace kv::filesvc::testing {

// Built at first use and kept for the whole process, so failures and codes left by one test reach
// the next unless forgotten.
TransactionDriver& TransactionDriver::Full() {
  static TransactionDriver driver("TXFULL", {true, true, true, true, true});
  return driver;
}

TransactionDriver& TransactionDriver::LineLike() {
  static TransactionDriver driver("TXLINE", {false, false, false, true, true});
  return driver;
}

int32_t TransactionDriver::FullEntry(int32_t opcode, FileDeclaration& file,
                                     OperationArguments& args) {
  return Dispatch(Full(), opcode, file, args);
}

int32_t TransactionDriver::LineLikeEntry(int32_t opcode, FileDeclaration& file,
                                         OperationArguments& args) {
  return Dispatch(LineLike(), opcode, file, args);
}

// Handle passes this instance on to the RecordingDriver, which keeps its cursor and path in a
// RecordingInstance.
std::unique_ptr<DriverInstance> TransactionDriver::NewInstance() {
  return std::make_unique<RecordingInstance>();
}

bool TransactionDriver::AcceptsFieldType(uint8_t type) const {
  return RecordingDriver::Instance().AcceptsFieldType(type);
}

std::string TransactionDriver::RecordPosition(DriverInstance& instance, FileDeclaration& file,
                                              const DriverKeyEntry* key) {
  return RecordingDriver::Instance().RecordPosition(instance, file, key);
}

// Planning the same file and opcode again before the call replaces the earlier error; failures do
// not queue.
void TransactionDriver::FailFor(const FileDeclaration* file, int32_t opcode, int32_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[{file, opcode}] = error;
}

void TransactionDriver::ForgetFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.clear();
}

std::vector<int32_t> TransactionDriver::TransactionCodes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transactionCodes_;
}

void TransactionDriver::ForgetTransactionCodes() {
  std::lock_guard<std::mutex> lock(mutex_);
  transactionCodes_.clear();
}

int32_t TransactionDriver::Handle(int32_t opcode, DriverInstance& instance,
                                  FileDeclaration& file, OperationArguments& args) {
  // A property the hook leaves unanswered falls through to the store like any other call.
  if (opcode == kOpSET_PROPERTY) {
    if (auto answer = SetTransactionProperty(instance, file, args)) return *answer;
  } else if (opcode == kOpGET_PROPERTY) {
    if (auto answer = GetTransactionProperty(instance, file, args)) return *answer;
  }
  int32_t failure = kNoError;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (opcode == kOpSTARTRAN || opcode == kOpENDTRAN) {
      transactionCodes_.push_back(args.transactionCode);
    }
    // The entry is erased as it is taken, so a repeat of the call succeeds unless planned again;
    // the key is the declaration's address.
    auto found = failures_.find({&file, opcode});
    if (found != failures_.end()) {
      failure = found->second;
      failures_.erase(found);
    }
  }
  RecordingDriver& store = RecordingDriver::Instance();
  // The recording driver logs the call and answers the failure.
  if (failure != kNoError) store.FailNext(opcode, failure);
  const int32_t result = store.Handle(opcode, instance, file, args);
  if (result == kFileSystemError) SetFileError("4711", "Disk gone");
  return result;
}

std::unique_ptr<OwnedDeclaration> MakeTransactionFile(const char* name, DriverEntry entry,
                                                      uint8_t attributes) {
  std::unique_ptr<OwnedDeclaration> decl = MakeTestStates(name, attributes);
  // Replaces the recording driver's entry set by MakeTestStates, so calls go through the given
  // driver.
  decl->file().driverEntry = entry;
  return decl;
}

}  // namespace kv::filesvc::testing
