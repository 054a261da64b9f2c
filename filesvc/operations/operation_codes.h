// Operation codes: the numbers by which every file operation reaches a
// driver, and their names.
//
// A code's name is what trace lines print. Codes 1 to 104 are named after the
// driver operations (ADD, SETkeykey, DESTROY ...); 0 prints as "(0)" and 101 as
// "(101)". Codes 105 to 108 have no name: 107 asks for a bare instance (drivers
// answer it with 80) and 108 does nothing. Every other number has no name.
//
// The constants keep the operation names as they are, behind a kOp prefix
// (kOpADD, kOpSETkeykey), so that the names EOF and NULL do not meet the C
// library's macros.
#pragma once

#include <cstdint>

namespace kv::filesvc {

enum OperationCode : int32_t {
  kOpADD = 1,
  kOpBOF = 2,
  kOpBUILDfile = 3,
  kOpAPPEND = 4,
  kOpBUILDdyn = 5,
  kOpBUILDkey = 6,
  kOpCLOSE = 7,
  kOpCOMMIT = 8,
  kOpCOPY = 9,
  kOpCREATE = 10,
  kOpDELETE = 11,
  kOpDUPLICATE = 12,
  kOpEMPTY = 13,
  kOpEOF = 14,
  kOpGETfilekey = 15,
  kOpGETfileptr = 16,
  kOpGETkeyptr = 17,
  kOpHOLDfile = 18,
  kOpHOLDfilesec = 19,
  kOpLOCKfile = 20,
  kOpLOCKfilesec = 21,
  kOpLOGOUT = 22,
  kOpNAME = 23,
  kOpNEXT = 24,
  kOpOPEN = 25,
  kOpPACK = 26,
  kOpPOINTERfile = 27,
  kOpPOINTERkey = 28,
  kOpFLUSH = 29,
  kOpPUT = 30,
  kOpPREVIOUS = 31,
  kOpRECORDSfile = 32,
  kOpRECORDSkey = 33,
  kOpBUILDdynfilter = 34,
  kOpSTARTRAN = 35,
  kOpRELEASE = 36,
  kOpREMOVE = 37,
  kOpRENAME = 38,
  kOpENDTRAN = 39,
  kOpROLLBACK = 40,
  kOpSETfile = 41,
  kOpSETfilekey = 42,
  kOpSETfileptr = 43,
  kOpSETkey = 44,
  kOpSETkeykey = 45,
  kOpSETkeyptr = 46,
  kOpSETkeykeyptr = 47,
  kOpSHARE = 48,
  kOpSKIP = 49,
  kOpUNLOCK = 50,
  kOpADDfilelen = 51,
  kOpBYTES = 52,
  kOpGETfileptrlen = 53,
  kOpPUTfileptr = 54,
  kOpPUTfileptrlen = 55,
  kOpSTREAM = 56,
  kOpDUPLICATEkey = 57,
  kOpWATCH = 58,
  kOpAPPENDlen = 59,
  kOpSEND = 60,
  kOpPOSITIONfile = 61,
  kOpPOSITIONkey = 62,
  kOpRESETfile = 63,
  kOpRESETkey = 64,
  kOpNOMEMO = 65,
  kOpREGETfile = 66,
  kOpREGETkey = 67,
  kOpNULL = 68,
  kOpSETNULL = 69,
  kOpSETNONULL = 70,
  kOpSET_PROPERTY = 71,
  kOpGET_PROPERTY = 72,
  kOpQUERY_KEY = 73,
  kOpQUERY_VIEW = 74,
  kOpBLOB_YIELD = 75,
  kOpBLOB_TAKE = 76,
  kOpBLOB_SIZE = 77,
  kOpBLOB_SET_PROP = 78,
  kOpBLOB_GET_PROP = 79,
  kOpBUFFER = 80,
  kOpSETview = 81,
  kOpCLEAR = 82,
  kOpRESETviewfile = 83,
  kOpBUILDevent = 84,
  kOpSETPROPERTYkey = 85,
  kOpGETPROPERTYkey = 86,
  kOpInternal87 = 87,
  kOpDO_PROPERTY = 88,
  kOpDOPROPERTYkey = 89,
  kOpDOPROPERTYblob = 90,
  kOpInternal91 = 91,
  kOpINVIEW = 92,
  kOpENDVIEW = 93,
  kOpInternal94 = 94,
  kOpCOUNTRECORDS = 95,
  kOpGETNULLS = 96,
  kOpSETNULLS = 97,
  kOpGETSTATE = 98,
  kOpRESTORESTATE = 99,
  kOpInternal100 = 100,
  kOpCode101 = 101,
  kOpFREESTATE = 102,
  kOpSQLCALLBACK = 103,
  kOpDESTROY = 104,
  kOpCode105 = 105,
  kOpCode106 = 106,
  kOpBareInstance = 107,
  kOpNothing = 108,
};

// The highest code with a row in the state rule table.
inline constexpr int32_t kLastOperationCode = 108;

// Registration and removal of a file callback are announced to the callback
// with this code (it is also Internal100's number).
inline constexpr int32_t kOpCallbackRegistration = 100;

// The code's name ("ADD", "(0)", "(101)"); "" for a code without one.
const char* OperationName(int32_t code);

// Key operations name a key declaration (OperationArguments::key) and run on
// the key's owning file: 5, 6, 15, 17, 28, 33, 34, 42, 44 to 47, 57, 62, 64,
// 67, 85, 86, 89.
bool IsKeyOperation(int32_t code);

// The reads of one record: GETfilekey, GETfileptr, GETkeyptr, NEXT,
// PREVIOUS, REGETfile, REGETkey (what HOLD and WATCH apply to).
bool IsRecordRead(int32_t code);

// The record operations: the reads of one record and ADD, APPEND, DELETE,
// PUT, PUTfileptr (after which a driver clears its blobs' touched marks).
bool IsRecordOperation(int32_t code);

// Codes whose result includes a string (OperationArguments::result): 23, 60,
// 61, 62, 72, 79, 86, 96.
bool HasStringResult(int32_t code);

// How many string arguments the code takes: one for 5, 9, 38, 60, 63, 64, 66,
// 67, 72, 79, 86, 88, 89, 90, 97; two for 34, 71, 78, 85; none otherwise.
int StringArgumentCount(int32_t code);

// Codes that FileOperation hands straight to the driver, unseen by
// callbacks: 73, 74, 87, 91, 94, 95, 103.
bool BypassesCallbacks(int32_t code);

}  // namespace kv::filesvc
