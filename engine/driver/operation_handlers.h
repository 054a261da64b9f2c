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
//   operation_memos.cpp     the memo steps of ADD, APPEND, PUT, DELETE and the
//                           reads, NOMEMO, BLOB_SIZE, BLOB_YIELD, BLOB_TAKE,
//                           BLOB_SET_PROP, BLOB_GET_PROP
//   operation_copy.cpp      COPY, RENAME
//   operation_build.cpp     BUILDfile, PACK, BUILDkey, BUILDdyn,
//                           BUILDdynfilter, BUILDevent
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/driver/velmarix_instance.h"
#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/operation_arguments.h"
#include "filesvc/driver/blob_operations.h"
#include "filesvc/values/blob_contents.h"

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

// operation_copy.cpp
// COPY (rename false) and RENAME (rename true) to `target`: the whole file
// when neither name has a table separator, else the table, with new table
// and record numbers unless it is renamed within its file.
int32_t CopyTable(VelmarixInstance& instance, const std::string& target, bool rename);

// operation_records.cpp
int32_t AddRecord(VelmarixInstance& instance, bool append);
int32_t PutRecord(VelmarixInstance& instance);
int32_t DeleteRecord(VelmarixInstance& instance);
// A read of record r; one that finds no record uses up the HOLD asked for it.
int32_t GetByNumber(VelmarixInstance& instance, uint32_t r);
// The same read, keeping an armed HOLD when it finds no record: for NEXT and
// PREVIOUS, which go on to the next candidate.
int32_t ReadRecordNumber(VelmarixInstance& instance, uint32_t r);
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
// The same for a record number ("" for 0).
std::string FilePositionOf(uint32_t record);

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
// R, then the components of `image`, by `encoder` ("" when they cannot be encoded).
std::string KeyPositionOf(const KeyEncoder& encoder, uint32_t record,
                          std::span<const uint8_t> image);
// After a NEXT or PREVIOUS: notes what KeyPosition by `key` (or FilePosition,
// for nullptr) answers now, in instance.notedPosition; NotedReadPosition
// makes that text from the note, as long as the key set is the same.
void NoteReadPosition(VelmarixInstance& instance, const filesvc::DriverKeyEntry* key);
std::string NotedReadPosition(const VelmarixInstance& instance);

// operation_memos.cpp
// The blob properties (filesvc/values/blob_contents.h).
using filesvc::kPropBlobHandle;
using filesvc::kPropBlobTouched;
// The memo store of the attached table: made fresh at OPEN and SHARE (and
// at its first use), released with the blob memory at CLOSE and DESTROY.
void AttachMemos(VelmarixInstance& instance);
void DetachMemos(VelmarixInstance& instance);
// The memo steps of the record operations on record r; the file is in
// writer mode for the writing ones.
void WriteMemos(VelmarixInstance& instance, uint32_t r);    // ADD, APPEND
void RewriteMemos(VelmarixInstance& instance, uint32_t r);  // PUT; nothing after NOMEMO
void ReadMemos(VelmarixInstance& instance, uint32_t r);     // every read, unless NOMEMO
void DeleteMemos(VelmarixInstance& instance, uint32_t r);   // DELETE
// PUT under WATCH: whether a memo (not a blob) of r differs in the file from
// the copy taken when it was last read or written; false after NOMEMO.
bool MemosChanged(VelmarixInstance& instance, uint32_t r);
// After every operation: a record operation clears the blobs' touched
// marks; a read ends the NOMEMO request unless its result is 43.
void AfterMemoOperation(VelmarixInstance& instance, int32_t opcode, int32_t result);
int32_t RequestNoMemo(VelmarixInstance& instance);
// The blobs of the instance's table, for the blob operations
// (filesvc/driver/blob_operations.h).
filesvc::BlobFinder BlobsOf(VelmarixInstance& instance);

// operation_build.cpp
// BUILDfile, PACK, BUILDkey, BUILDdyn, BUILDdynfilter: runs the build, or,
// when a stepped build was asked for, remembers it for BUILDevent and posts
// the step message to the active window. The table need not be open.
int32_t BuildOperation(int32_t opcode, VelmarixInstance& instance, filesvc::FileDeclaration& file,
                       const filesvc::OperationArguments& args);
// BUILDevent: runs the remembered build as a stepped build (0 when none
// waits); -1 when the table was closed while the build reported progress.
int32_t RunDeferredBuild(VelmarixInstance& instance, filesvc::FileDeclaration& file);

}  // namespace kv::engine
