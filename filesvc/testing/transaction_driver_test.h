// TransactionDriver: drivers for the transaction framing tests.
//
// Each one stores its files through the RecordingDriver (same tables, same
// call log, so the order of calls across files and drivers is one list) but
// has an identity of its own, its own activity capabilities, and answers
// property 29441 through the transaction property hook.
//   Full():     every capability, as the record-file engine has them;
//   LineLike(): lock before LOGOUT and unlock after only, as the text-line
//               driver has them, so its files can never be enrolled.
// TransactionCodes() lists the codes STARTRAN and ENDTRAN carried.
// Knob: FailFor(file, opcode, error) makes the next call of that code on that
// file fail with that error; a 90 also posts file error texts "4711" and
// "Disk gone" as a driver would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "filesvc/driver/driver.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/testing/recording_driver_test.h"

namespace kv::filesvc::testing {

class TransactionDriver : public Driver {
 public:
  static TransactionDriver& Full();
  static TransactionDriver& LineLike();
  static int32_t FullEntry(int32_t opcode, FileDeclaration& file, OperationArguments& args);
  static int32_t LineLikeEntry(int32_t opcode, FileDeclaration& file, OperationArguments& args);

  const char* name() const override { return name_; }
  std::string_view defaultExtension() const override { return "REC"; }
  std::unique_ptr<DriverInstance> NewInstance() override;
  ActivityCapabilities Capabilities() const override { return capabilities_; }
  bool AcceptsFieldType(uint8_t type) const override;
  bool RequiresFieldNames() const override { return true; }
  int32_t Handle(int32_t opcode, DriverInstance& instance, FileDeclaration& file,
                 OperationArguments& args) override;
  std::string RecordPosition(DriverInstance& instance, FileDeclaration& file,
                             const DriverKeyEntry* key) override;
  // Lock retries do not sleep in tests.
  void WaitBeforeRetry(int32_t, FileDeclaration&, uint32_t) override {}

  void FailFor(const FileDeclaration* file, int32_t opcode, int32_t error);
  void ForgetFailures();
  // The transaction codes of the STARTRAN and ENDTRAN calls, in call order.
  std::vector<int32_t> TransactionCodes();
  void ForgetTransactionCodes();

 private:
  TransactionDriver(const char* name, ActivityCapabilities capabilities)
      : name_(name), capabilities_(capabilities) {}

  const char* const name_;
  const ActivityCapabilities capabilities_;
  std::mutex mutex_;
  std::map<std::pair<const FileDeclaration*, int32_t>, int32_t> failures_;
  std::vector<int32_t> transactionCodes_;
};

// A STATES-like declaration named `name`, bound to `entry`.
std::unique_ptr<OwnedDeclaration> MakeTransactionFile(const char* name, DriverEntry entry,
                                                      uint8_t attributes);

}  // namespace kv::filesvc::testing
