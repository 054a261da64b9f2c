// OperationArguments: the arguments and the string result of one file
// operation.
//
// Every file operation is one call FileOperation(code, file, args). The file
// (for a key operation the key's owning file) is the call's own argument;
// everything else the operation takes is a member here, and an operation reads
// only the members its list names (below); the others are ignored and keep
// their values. String arguments are plain members rather than entries of a
// string stack; the order in which the operation list gives them is noted
// with each member.
//
// Per operation (code: members read):
//   key operations (see IsKeyOperation): key
//   SETkeykey 45, SETkeykeyptr 47: key, secondKey (the same key in this
//     system; for 47 it is not passed on to the driver)
//   GETfileptr 16, GETkeyptr 17, SETfileptr 43, SETkeyptr 46,
//     SETkeykeyptr 47, PUTfileptr 54, the length variants: pointer
//   ADDfilelen 51, GETfileptrlen 53, PUTfileptrlen 55, APPENDlen 59,
//     NULL 68: length
//   OPEN 25, SHARE 48: mode
//   HOLDfilesec 19, LOCKfilesec 21: seconds
//   SKIP 49, COUNTRECORDS 95: records
//   NULL 68, SETNULL 69, SETNONULL 70: field
//   STARTRAN 35, ENDTRAN 39: transactionCode
//   CLEAR 82: how          DESTROY 104: thread
//   GETSTATE 98: saveBlobs
//   RESTORESTATE 99: stateHandle, restoreBuffer     FREESTATE 102: stateHandle
//   BLOB_YIELD 75, BLOB_TAKE 76: index (blob number), start, stop;
//     BLOB_TAKE reads blobData, BLOB_YIELD answers in blobData
//   BLOB_SIZE 77: index (blob number)
//   strings, in the order the operation list gives them:
//     RESETfile 63, RESETkey 64, REGETfile 66, REGETkey 67: position
//     COPY 9, RENAME 38: text (the new name)     SEND 60: text (the option)
//     SETNULLS 97: text      BUILDdyn 5: fieldList
//     BUILDdynfilter 34: fieldList, then text (the filter)
//     GET_PROPERTY 72, BLOB_GET_PROP 79, GETPROPERTYkey 86, DO_PROPERTY 88,
//       DOPROPERTYkey 89, DOPROPERTYblob 90: index, property
//     SET_PROPERTY 71, BLOB_SET_PROP 78, SETPROPERTYkey 85: index, property,
//       then text (the value)
//
// Results. A driver's handler answers its error code (0, -1 to skip
// silently, or the error) and leaves a numeric result in `value`: DUPLICATE
// and DUPLICATEkey (non-zero for a duplicate), POINTERfile, POINTERkey,
// RECORDSfile, RECORDSkey, BYTES, COUNTRECORDS, GETSTATE (the handle),
// Internal91 and SEND "REGISTER" (the driver's identity); 0 for the others.
// FileOperation returns `value` when the operation succeeded and the error
// code when it failed (1 for a failed BOF or EOF). The operations with a
// string result (NAME 23, SEND 60, POSITIONfile 61, POSITIONkey 62,
// GET_PROPERTY 72, BLOB_GET_PROP 79, GETPROPERTYkey 86, GETNULLS 96) leave it
// in `result`, which is empty when the driver has no instance for the file.
// The dispatcher clears both before the handler runs.
#pragma once

#include <cstdint>
#include <string>

#include "filesvc/declarations/declarations.h"

namespace kv::filesvc {

struct OperationArguments {
  KeyDeclaration* key = nullptr;        // key operations: the key
  KeyDeclaration* secondKey = nullptr;  // SETkeykey, SETkeykeyptr
  int32_t mode = 0;                     // OPEN, SHARE
  int32_t pointer = 0;                  // position number
  int32_t seconds = 0;                  // HOLDfilesec, LOCKfilesec
  int32_t index = 0;                    // property index, blob number
  int32_t how = 0;                      // CLEAR
  int32_t thread = 0;                   // DESTROY
  int32_t stateHandle = 0;              // RESTORESTATE, FREESTATE
  uint8_t saveBlobs = 0;                // GETSTATE
  uint8_t restoreBuffer = 0;            // RESTORESTATE
  int32_t transactionCode = 0;          // STARTRAN, ENDTRAN
  int32_t length = 0;                   // length variants
  int32_t records = 0;                  // SKIP, COUNTRECORDS
  int32_t field = 0;                    // NULL, SETNULL, SETNONULL
  uint32_t start = 0;                   // BLOB_YIELD, BLOB_TAKE
  uint32_t stop = 0;                    // BLOB_YIELD, BLOB_TAKE

  std::string position;   // RESET and REGET variants
  std::string property;   // property number as decimal text
  std::string text;       // name, option, filter, null flags or property value
  std::string fieldList;  // BUILDdyn, BUILDdynfilter
  std::string blobData;   // BLOB_TAKE (in), BLOB_YIELD (out)

  int32_t value = 0;    // the numeric result
  std::string result;  // the string result
};

}  // namespace kv::filesvc
