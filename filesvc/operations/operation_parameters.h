// OperationParameters: the parameter block that file callbacks receive.
//
// For a file with registered callbacks, FileOperation fills one block from
// the operation's arguments, shows it to every callback before and after the
// driver runs, and calls the driver with the arguments taken back from the
// block, so a callback may change them; RETURNLONG receives the driver's
// result and a callback's AfterOperation may change it. Fields an operation
// does not use are zero. Text fields are copies owned by the block.
//
// The block is laid out like a record, its fields in this order (record form
// offsets in brackets; a reference takes 4 bytes there and a text reference 8,
// an address and a length, for 126 bytes in all; in memory the fields keep
// this order with native references and owned texts):
//
//   [  0] AHEAD     LONG    BUFFER: records read ahead
//   [  4] BEHIND    LONG    BUFFER: records kept behind
//   [  8] BUFFER    LONG    BUFFER: page count
//   [ 12] FIELD     LONG    NULL, SETNULL, SETNONULL: field number
//   [ 16] FIELDLIST text    BUILDdyn, BUILDdynfilter: field list
//   [ 24] FIELDS    LONG    SETview: field count
//   [ 28] FILE      ref     every operation: the file (a key's owning file)
//   [ 32] INDEX     LONG    property and blob operations: index or blob
//                           number; CLEAR: how; DESTROY: thread
//   [ 36] KEY1      ref     key operations: the key
//   [ 40] KEY2      ref     SETkeykey: the second key
//   [ 44] LEN       LONG    length arguments
//   [ 48] OPENMODE  LONG    OPEN, SHARE
//   [ 52] POINTER   LONG    record position arguments
//   [ 56] POSITION  text    RESETfile, RESETkey, REGETfile, REGETkey
//   [ 64] PROPERTY  text    property operations: the property number
//   [ 72] RECORDS   LONG    SKIP: count
//   [ 76] SECONDS   LONG    HOLDfilesec, LOCKfilesec
//   [ 80] START     ULONG   BLOB_YIELD, BLOB_TAKE
//   [ 84] STATE     LONG    RESTORESTATE, FREESTATE: the state handle
//   [ 88] STOP      ULONG   BLOB_YIELD, BLOB_TAKE
//   [ 92] TEXT      text    COPY, RENAME, SEND, SETNULLS, BUILDdynfilter,
//                           the value of a property assignment
//   [100] TIMEOUT   LONG    BUFFER
//   [104] RETURNSTR text    the string result (see HasStringResult)
//   [112] RETURNLONG LONG   the numeric result
//   [116] RESTOREBUFFER BYTE  RESTORESTATE
//   [117] TRANSACTIONOPCODE LONG  STARTRAN, ENDTRAN
//   [121] SAVEBLOB  BYTE    GETSTATE
//   [122] VIEW      ref     set for an operation issued on a view
//
// OperationParametersDescriptor() is the record descriptor of that record
// form (a reference is a ULONG, a text a GROUP of ADDRESS ULONG and LENGTH
// LONG), which callbacks receive to name and type the fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::filesvc {

// The block's size in its record form, the "parameter size" callbacks get.
inline constexpr uint32_t kOperationParametersSize = 126;

struct OperationParameters {
  int32_t AHEAD = 0;
  int32_t BEHIND = 0;
  int32_t BUFFER = 0;
  int32_t FIELD = 0;
  std::string FIELDLIST;
  int32_t FIELDS = 0;
  FileDeclaration* FILE = nullptr;
  int32_t INDEX = 0;
  KeyDeclaration* KEY1 = nullptr;
  KeyDeclaration* KEY2 = nullptr;
  int32_t LEN = 0;
  int32_t OPENMODE = 0;
  int32_t POINTER = 0;
  std::string POSITION;
  std::string PROPERTY;
  int32_t RECORDS = 0;
  int32_t SECONDS = 0;
  uint32_t START = 0;
  int32_t STATE = 0;
  uint32_t STOP = 0;
  std::string TEXT;
  int32_t TIMEOUT = 0;
  std::string RETURNSTR;
  int32_t RETURNLONG = 0;
  uint8_t RESTOREBUFFER = 0;
  int32_t TRANSACTIONOPCODE = 0;
  uint8_t SAVEBLOB = 0;
  FileDeclaration* VIEW = nullptr;
};

// A block for `opcode` on `file`, filled from `args` by the table above.
OperationParameters FillParameters(int32_t opcode, FileDeclaration& file,
                                   const OperationArguments& args);

// Copies the fields that `opcode` uses from the block back into `args`.
void TakeArguments(int32_t opcode, const OperationParameters& params,
                   OperationArguments& args);

// The record descriptor of the block's record form (see above).
std::span<const uint8_t> OperationParametersDescriptor();

}  // namespace kv::filesvc
