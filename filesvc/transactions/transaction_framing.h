// Transaction framing: enrolling files of one driver in a thread's
// transaction, and ending it with commit or rollback.
//
// Everything goes through FileOperation, so any driver takes part by what its
// activity records allow (ActivityCapabilities) and by its handlers for
// STARTRAN, LOCKfilesec, LOGOUT, COMMIT, ROLLBACK, UNLOCK and ENDTRAN. The
// operations return nothing: read ErrorCode() right after the call.
//
// LogoutFiles(seconds, files): starts the thread's transaction on the listed
// files (a null entry ends the list), or, with none listed, on the files of
// the thread's LogoutList in priority order; the list is emptied either way.
// Listed files are numbered 1, 2, 3 ... by position, list entries by their
// priority; the number is the file's logoutNumber. Failures:
//   56 a transaction is already active (it stays untouched);
//   48 no files at all (no transaction is created);
//   37 a file has no driver instance;
//   48 with a reason (transaction_reasons.h) as file error code text and its
//      message as file error message, or without a reason when the driver
//      failed with 90 (its own file error texts stay).
// After a failure the thread is outside a transaction: what was enrolled is
// rolled back, and the error file is the file that failed.
//
// CommitTransaction / RollbackTransaction: 91 without a transaction.
// Otherwise the thread leaves its transaction whatever happens: STARTRAN on
// the first enrolled file, then from the last enrolled file to the first
// COMMIT (or ROLLBACK) and UNLOCK, then ENDTRAN on the first file. Every file
// is processed; the first error of the run is the one left in the error
// state. A file whose COMMIT failed is rolled back, so that no file stays
// enrolled in its driver after the transaction ended.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "filesvc/declarations/declarations.h"
#include "filesvc/transactions/transaction_record.h"

namespace kv::filesvc {

// The transaction code STARTRAN and ENDTRAN carry around enrolling, a commit
// and a rollback (the codes of LOGOUT, COMMIT and ROLLBACK).
inline constexpr int32_t kTransactionCodeLogout = 22;
inline constexpr int32_t kTransactionCodeCommit = 8;
inline constexpr int32_t kTransactionCodeRollback = 40;

void LogoutFiles(int32_t seconds, std::span<FileDeclaration* const> files);
void LogoutFiles(int32_t seconds, std::initializer_list<FileDeclaration*> files = {});
void CommitTransaction();
void RollbackTransaction();

// The calling thread's transaction, or nullptr outside one.
const TransactionRecord* ThreadTransaction();

}  // namespace kv::filesvc
