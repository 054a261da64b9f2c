// Operation handlers: what the Velmarix driver does for each operation code.
//
// The driver's dispatch (velmarix_driver.cpp) calls one handler per code
// after the framework's state check has passed; each answers the error code
// (0, or the error that the framework posts) and leaves numeric and string
// results in the arguments. Handlers run inside the driver's recovery point:
// an EngineFault they raise damages the instance instead of escaping.
//
//   operation_table.cpp     OPEN, SHARE, CREATE, CLOSE, DESTROY, FLUSH, BYTES,
//                           EMPTY, REMOVE
//   operation_records.cpp   ADD, APPEND, PUT, DELETE, GET by number and by
//                           key, REGETkey, RECORDS, COUNTRECORDS, DUPLICATE,
//                           DUPLICATEkey, POINTER, POSITIONfile, PUTfileptr
//   operation_sequence.cpp  SET and RESET variants, NEXT, PREVIOUS, SKIP, EOF,
//                           BOF, POSITIONkey
#pragma once

#include <cstdint>
#include <string>

#include "engine/velmarix_instance.h"
#include "filesvc/declarations.h"
#include "filesvc/operation_arguments.h"

namespace kv::engine {

// The extension file names get when they have none.
inline constexpr char kVelmarixExtension[] = "VMX";

// operation_table.cpp
int32_t OpenTable(VelmarixInstance& instance, const filesvc::OperationArguments& args,
                  bool create);
int32_t CreateTable(VelmarixInstance& instance);
int32_t CloseTable(VelmarixInstance& instance);
int32_t FlushTable(VelmarixInstance& instance);
// REMOVE: the table goes (2 when it does not exist); the file goes with its
// last table.
int32_t RemoveTable(VelmarixInstance& instance);
// EMPTY: every record of the table goes; definition, collation and fresh
// statistics are written again.
int32_t EmptyTable(VelmarixInstance& instance);
int32_t FileBytes(VelmarixInstance& instance, filesvc::OperationArguments& args);

// operation_records.cpp
int32_t AddRecord(VelmarixInstance& instance, bool append);
int32_t PutRecord(VelmarixInstance& instance);
int32_t DeleteRecord(VelmarixInstance& instance);
int32_t GetByNumber(VelmarixInstance& instance, uint32_t r);
int32_t GetByKey(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key);
int32_t CountRecords(VelmarixInstance& instance, filesvc::OperationArguments& args);
int32_t CountEntries(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key,
                     filesvc::OperationArguments& args);
int32_t MoreRecordsThan(VelmarixInstance& instance, filesvc::OperationArguments& args);
int32_t IsDuplicate(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key,
                    filesvc::OperationArguments& args);
// DUPLICATE: whether any key would get a duplicate.
int32_t IsDuplicateAny(VelmarixInstance& instance, filesvc::OperationArguments& args);
// PUTfileptr: makes the record current, then PUT.
int32_t PutPointer(VelmarixInstance& instance, int32_t pointer);
// REGETkey: the record of the exact entry a POSITIONkey string names.
int32_t RegetByKey(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key,
                   const std::string& position);
// The current record number as stored (4 bytes, big-endian).
std::string FilePosition(const VelmarixInstance& instance);

// operation_sequence.cpp
int32_t SetSequence(VelmarixInstance& instance, int32_t opcode,
                    const filesvc::DriverKeyEntry* key, const filesvc::OperationArguments& args);
int32_t ReadNext(VelmarixInstance& instance, bool forward);
// SKIP: moves the position |count| records without reading them; stops
// silently at the end.
int32_t Skip(VelmarixInstance& instance, int32_t count);
// 1 when a read in that direction would find no record, else 0.
int32_t AtBoundary(VelmarixInstance& instance, bool forward);
// R as stored, then the encoded components of the saved image ("" without
// a current record).
std::string KeyPosition(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key);

}  // namespace kv::engine
