// The PostgreSQL driver's handlers, by group (postgres_driver.cpp calls them
// after the framework's state check):
//
//   table_operations.cpp   OPEN, SHARE, CREATE, CLOSE, REMOVE, EMPTY, COPY,
//                          RENAME, BUILDfile, BUILDkey, PACK, BYTES
//   record_operations.cpp  ADD, APPEND, PUT, PUTfileptr, DELETE, GET by key
//                          and pointer, REGET, RECORDS, COUNTRECORDS,
//                          DUPLICATE, DUPLICATEkey, positions
//   sequence_operations.cpp SET and RESET variants, NEXT, PREVIOUS, SKIP, EOF,
//                          BOF
//   blob_operations.cpp    BLOB_SIZE, BLOB_YIELD, BLOB_TAKE, BLOB_SET_PROP,
//                          BLOB_GET_PROP, a blob's value property
//   share_marks.cpp        the share modes of OPEN and SHARE between
//                          connections
//   lock_operations.cpp    HOLD reads, RELEASE, LOCKfile, UNLOCK, LOGOUT,
//                          COMMIT, ROLLBACK
//
// Each answers the error code (0, or the error the framework posts; a
// server failure is 90 with its texts posted already).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filesvc/operations/operation_arguments.h"
#include "filesvc/driver/blob_operations.h"
#include "filesvc/values/blob_contents.h"
#include "pgdriver/pg_instance.h"

namespace kv::pgdriver {

inline constexpr char kPostgresDriverName[] = "POSTGRES";

// table_operations.cpp
int32_t OpenTable(PgInstance& p, const filesvc::OperationArguments& args);
int32_t CreateTable(PgInstance& p);
int32_t CloseTable(PgInstance& p);
int32_t RemoveTable(PgInstance& p);
int32_t EmptyTable(PgInstance& p);
int32_t CopyTable(PgInstance& p, const std::string& target, bool rename);
int32_t BuildTable(PgInstance& p);
int32_t TableBytes(PgInstance& p, filesvc::OperationArguments& args);
// The connection of the declaration's scope, ready for a statement.
int32_t Connect(PgInstance& p);

// record_operations.cpp
int32_t AddRecord(PgInstance& p);
int32_t PutRecord(PgInstance& p);
int32_t DeleteRecord(PgInstance& p);
int32_t GetByNumber(PgInstance& p, int64_t record);
int32_t GetByKey(PgInstance& p, const filesvc::DriverKeyEntry& key);
int32_t RegetByKey(PgInstance& p, const filesvc::DriverKeyEntry& key, const std::string& position);
int32_t CountRecords(PgInstance& p, const filesvc::DriverKeyEntry* key, filesvc::OperationArguments& args);
int32_t MoreRecordsThan(PgInstance& p, filesvc::OperationArguments& args);
int32_t IsDuplicate(PgInstance& p, const filesvc::DriverKeyEntry& key, int64_t except, bool* found);
std::string FilePosition(const PgInstance& p);
std::string KeyPosition(const PgInstance& p, const filesvc::DriverKeyEntry& key);
// Makes row `row` of `result` (the select list) the current record.
void TakeRow(PgInstance& p, const PgResult& result, int row);
// The record number a position string starts with.
int64_t PositionRecord(const std::string& position);

// sequence_operations.cpp
int32_t SetSequence(PgInstance& p, int32_t opcode, const filesvc::DriverKeyEntry* key,
                    const filesvc::OperationArguments& args);
int32_t ReadNext(PgInstance& p, bool forward);
int32_t Skip(PgInstance& p, int32_t count);
int32_t AtBoundary(PgInstance& p, bool forward, int32_t* value);

// blob_operations.cpp
// The blob properties (filesvc/values/blob_contents.h).
using filesvc::kPropBlobHandle;
using filesvc::kPropBlobTouched;
// Fresh, empty blobs at OPEN; none after CLOSE.
void AttachBlobs(PgInstance& p);
void DetachBlobs(PgInstance& p);
// After each record operation, as the engine does.
void ClearBlobsTouched(PgInstance& p);
// The blobs of the instance's table, for the blob operations
// (filesvc/driver/blob_operations.h).
filesvc::BlobFinder BlobsOf(PgInstance& p);

// share_marks.cpp
// Takes the marks of an open with access code `mode`: 0, 5 when another
// connection's open conflicts, or 90.
int32_t TakeShareMarks(PgInstance& p, uint32_t mode);
void ReleaseShareMarks(PgInstance& p);
// After the connection was opened again: the marks taken anew (0 or 5).
int32_t RenewShareMarks(PgInstance& p);

// lock_operations.cpp
// 0, or 43 when another connection holds record r.
int32_t HoldRecord(PgInstance& p, int64_t record);
void ReleaseRecord(PgInstance& p);
int32_t LockTable(PgInstance& p);
void UnlockTable(PgInstance& p);
int32_t Logout(PgInstance& p);
int32_t EndTransaction(PgInstance& p, bool commit);
// Runs `read` again while it answers 43, within the instance's hold limit.
int32_t ReadHolding(PgInstance& p, const std::function<int32_t()>& read);

}  // namespace kv::pgdriver
