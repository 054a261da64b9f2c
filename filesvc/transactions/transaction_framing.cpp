#include "filesvc/transactions/transaction_framing.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/transactions/logout_list.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/transactions/transaction_reasons.h"

namespace kv::filesvc {

namespace {

// ActivityRecord::transaction of a file shared between threads is read by
// every thread that tries to enrol it; all reads and writes of it go through
// this lock. A file is claimed for a transaction before its driver is asked
// to enrol it, so two threads can never both get it.
std::mutex& ClaimLock() {
  static std::mutex lock;
  return lock;
}

TransactionRecord* ClaimedBy(const ActivityRecord& activity) {
  std::lock_guard<std::mutex> guard(ClaimLock());
  return activity.transaction;
}

void SetClaim(ActivityRecord& activity, TransactionRecord* transaction) {
  std::lock_guard<std::mutex> guard(ClaimLock());
  activity.transaction = transaction;
}

// Claims the file for `transaction` unless another one has it; answers the
// transaction that holds it afterwards.
TransactionRecord* Claim(ActivityRecord& activity, TransactionRecord* transaction) {
  std::lock_guard<std::mutex> guard(ClaimLock());
  if (activity.transaction == nullptr) activity.transaction = transaction;
  return activity.transaction;
}

// The calling thread's current transaction.
std::unique_ptr<TransactionRecord>& Current() {
  thread_local std::unique_ptr<TransactionRecord> current;
  return current;
}

struct Candidate {
  FileDeclaration* file = nullptr;
  int16_t number = 0;
};

// Why and where an enrolment failed, with the error state at that moment.
struct EnrolFailure {
  int32_t code = kUnableToLogTransaction;
  LogoutReason reason = LogoutReason::kNone;
  FileDeclaration* file = nullptr;
  SavedErrorState state;
};

EnrolFailure Failure(FileDeclaration& file, int32_t code, LogoutReason reason) {
  EnrolFailure failure;
  failure.code = code;
  // A file system error keeps the driver's own texts.
  failure.reason = ErrorCode() == kFileSystemError ? LogoutReason::kNone : reason;
  failure.file = &file;
  SaveErrorState(&failure.state);
  return failure;
}

int32_t DriverIdentityOf(FileDeclaration& file) {
  OperationArguments args;
  return FileOperation(kOpInternal91, file, args);
}

class Enrolment {
 public:
  Enrolment(TransactionRecord& transaction, int32_t seconds)
      : transaction_(transaction), seconds_(seconds) {}

  FileDeclaration* starter() const { return starter_; }

  std::optional<EnrolFailure> Enrol(FileDeclaration& file, int16_t number) {
    if (file.driverInstance == nullptr) {
      return Failure(file, kFileNotOpen, LogoutReason::kNone);
    }
    ActivityRecord* activity = file.activity;
    if (activity == nullptr) {
      return Failure(file, kUnableToLogTransaction, LogoutReason::kNoActivityRecord);
    }
    if (ClaimedBy(*activity) == &transaction_) return std::nullopt;  // listed twice
    if (Claim(*activity, &transaction_) != &transaction_) {
      return Failure(file, kUnableToLogTransaction, LogoutReason::kOtherThread);
    }
    std::optional<EnrolFailure> failure = Steps(file, *activity, number);
    if (failure) SetClaim(*activity, nullptr);
    return failure;
  }

 private:
  std::optional<EnrolFailure> Steps(FileDeclaration& file, ActivityRecord& activity,
                                    int16_t number) {
    const int32_t identity = DriverIdentityOf(file);
    if (ErrorCode() != kNoError) {
      return Failure(file, kUnableToLogTransaction, LogoutReason::kIdentity);
    }
    if (transaction_.count == -1) {
      StartTransaction(file, kTransactionCodeLogout);
      // A driver transaction that did not start is not ended either.
      if (ErrorCode() != kNoError) {
        return Failure(file, kUnableToLogTransaction, LogoutReason::kStartFailed);
      }
      transaction_.count = 0;
      transaction_.driverIdentity = identity;
      starter_ = &file;
    } else if (identity != transaction_.driverIdentity) {
      return Failure(file, kUnableToLogTransaction, LogoutReason::kDifferentDrivers);
    }
    const ActivityCapabilities& can = activity.capabilities;
    if (can.lockBeforeLogout) {
      LockSeconds(file, seconds_);
      const int32_t error = ErrorCode();
      if (error == kUnsupportedFunction) {
        ClearError();  // a driver without locks is accepted
      } else if (error != kNoError) {
        return Failure(file, kUnableToLogTransaction, LogoutReason::kLockFailed);
      }
    }
    if (can.canLogout) {
      Logout(file);
      if (ErrorCode() == kNoError) {
        activity.logoutNumber = number;
        transaction_.files.push_back(&activity);
        ++transaction_.count;
        return std::nullopt;
      }
    }
    EnrolFailure failure = Failure(file, kUnableToLogTransaction, LogoutReason::kLogoutFailed);
    if (can.unlockAfter) Unlock(file);
    return failure;
  }

  TransactionRecord& transaction_;
  const int32_t seconds_;
  FileDeclaration* starter_ = nullptr;
};

std::vector<Candidate> Candidates(std::span<FileDeclaration* const> listed) {
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < listed.size() && listed[i] != nullptr; ++i) {
    candidates.push_back({listed[i], static_cast<int16_t>(i + 1)});
  }
  if (candidates.empty()) {
    for (const LogoutEntry& entry : ThreadLogoutList().entries()) {
      candidates.push_back({entry.file, entry.priority});
    }
  }
  return candidates;
}

// The run that ends a transaction (transaction_framing.h): STARTRAN on the
// first file, COMMIT or ROLLBACK and UNLOCK from the last file to the first,
// ENDTRAN on the first; the first error of the run is the one left.
void EndTransactionRun(TransactionRecord& transaction, bool commit) {
  const int32_t code = commit ? kTransactionCodeCommit : kTransactionCodeRollback;
  bool pending = false;
  auto note = [&] {
    if (!pending && ErrorCode() != kNoError) {
      PushErrors();
      pending = true;
    }
    ClearError();
  };
  FileDeclaration& first = *transaction.files.front()->file;
  StartTransaction(first, code);
  note();
  for (auto it = transaction.files.rbegin(); it != transaction.files.rend(); ++it) {
    ActivityRecord& activity = **it;
    FileDeclaration& file = *activity.file;
    const ActivityCapabilities& can = activity.capabilities;
    if (commit && can.canCommit) {
      Commit(file);
      const bool failed = ErrorCode() != kNoError;
      note();
      // The file's part is undone, so that its driver lets it go.
      if (failed && can.canRollback) {
        Rollback(file);
        note();
      }
    } else if (!commit && can.canRollback) {
      Rollback(file);
      note();
    }
    if (can.unlockAfter) {
      Unlock(file);
      note();
    }
    SetClaim(activity, nullptr);
  }
  EndTransaction(first, code);
  if (pending) PopErrors();
}

void EndThreadTransaction(bool commit) {
  ClearError();
  std::unique_ptr<TransactionRecord> transaction = std::move(Current());
  if (transaction == nullptr) {
    SetError(kLogoutNotActive);
    return;
  }
  if (!transaction->files.empty()) EndTransactionRun(*transaction, commit);
}

}  // namespace

void LogoutFiles(int32_t seconds, std::span<FileDeclaration* const> files) {
  ClearError();
  if (Current() != nullptr) {
    SetError(kLogoutAlreadyActive);
    return;
  }
  const std::vector<Candidate> candidates = Candidates(files);
  if (candidates.empty()) {
    SetError(kUnableToLogTransaction);
    return;
  }
  auto transaction = std::make_unique<TransactionRecord>();
  transaction->thread = std::this_thread::get_id();
  Enrolment enrolment(*transaction, seconds);
  std::optional<EnrolFailure> failure;
  for (const Candidate& candidate : candidates) {
    failure = enrolment.Enrol(*candidate.file, candidate.number);
    if (failure) break;
  }
  ThreadLogoutList().Clear();

  std::optional<SavedErrorState> endFailure;
  if (transaction->count == -1) {
    transaction->count = 0;
  } else {
    FileDeclaration* first =
        transaction->files.empty() ? enrolment.starter() : transaction->files.front()->file;
    if (!failure) ClearError();
    EndTransaction(*first, kTransactionCodeLogout);
    if (!failure && ErrorCode() != kNoError) {
      endFailure.emplace();
      SaveErrorState(&*endFailure);
    }
  }
  if (transaction->count > 0) Current() = std::move(transaction);
  transaction.reset();

  if (failure) {
    RollbackTransaction();
    RestoreErrorState(failure->state);
    SetError(failure->code);
    if (failure->reason != LogoutReason::kNone) {
      SetFileError(std::to_string(static_cast<int32_t>(failure->reason)),
                   LogoutReasonMessage(failure->reason));
    }
    SetErrorFile(failure->file);
  } else if (endFailure) {
    // The enrolment is not reported as done while it failed to end: the
    // thread leaves the transaction and sees ENDTRAN's error.
    RollbackTransaction();
    RestoreErrorState(*endFailure);
  }
}

void LogoutFiles(int32_t seconds, std::initializer_list<FileDeclaration*> files) {
  LogoutFiles(seconds, std::span<FileDeclaration* const>(files.begin(), files.size()));
}

void CommitTransaction() { EndThreadTransaction(true); }
void RollbackTransaction() { EndThreadTransaction(false); }

const TransactionRecord* ThreadTransaction() { return Current().get(); }

}  // namespace kv::filesvc
