#include "filesvc/operations/operation_codes.h"

#include <array>
#include <cstddef>

namespace kv::filesvc {

namespace {

constexpr std::array<const char*, 105> kNames = {
    "(0)",          "ADD",           "BOF",           "BUILDfile",     "APPEND",
    "BUILDdyn",     "BUILDkey",      "CLOSE",         "COMMIT",        "COPY",
    "CREATE",       "DELETE",        "DUPLICATE",     "EMPTY",         "EOF",
    "GETfilekey",   "GETfileptr",    "GETkeyptr",     "HOLDfile",      "HOLDfilesec",
    "LOCKfile",     "LOCKfilesec",   "LOGOUT",        "NAME",          "NEXT",
    "OPEN",         "PACK",          "POINTERfile",   "POINTERkey",    "FLUSH",
    "PUT",          "PREVIOUS",      "RECORDSfile",   "RECORDSkey",    "BUILDdynfilter",
    "STARTRAN",     "RELEASE",       "REMOVE",        "RENAME",        "ENDTRAN",
    "ROLLBACK",     "SETfile",       "SETfilekey",    "SETfileptr",    "SETkey",
    "SETkeykey",    "SETkeyptr",     "SETkeykeyptr",  "SHARE",         "SKIP",
    "UNLOCK",       "ADDfilelen",    "BYTES",         "GETfileptrlen", "PUTfileptr",
    "PUTfileptrlen", "STREAM",       "DUPLICATEkey",  "WATCH",         "APPENDlen",
    "SEND",         "POSITIONfile",  "POSITIONkey",   "RESETfile",     "RESETkey",
    "NOMEMO",       "REGETfile",     "REGETkey",      "NULL",          "SETNULL",
    "SETNONULL",    "SET_PROPERTY",  "GET_PROPERTY",  "QUERY_KEY",     "QUERY_VIEW",
    "BLOB_YIELD",   "BLOB_TAKE",     "BLOB_SIZE",     "BLOB_SET_PROP", "BLOB_GET_PROP",
    "BUFFER",       "SETview",       "CLEAR",         "RESETviewfile", "BUILDevent",
    "SETPROPERTYkey", "GETPROPERTYkey", "Internal87", "DO_PROPERTY",   "DOPROPERTYkey",
    "DOPROPERTYblob", "Internal91",  "INVIEW",        "ENDVIEW",       "Internal94",
    "COUNTRECORDS", "GETNULLS",      "SETNULLS",      "GETSTATE",      "RESTORESTATE",
    "Internal100",  "(101)",         "FREESTATE",     "SQLCALLBACK",   "DESTROY",
};

}  // namespace

const char* OperationName(int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(kNames.size())) return "";
  return kNames[static_cast<size_t>(code)];
}

bool IsRecordRead(int32_t code) {
  switch (code) {
    case kOpGETfilekey: case kOpGETfileptr: case kOpGETkeyptr: case kOpNEXT:
    case kOpPREVIOUS: case kOpREGETfile: case kOpREGETkey:
      return true;
    default:
      return false;
  }
}

bool IsRecordOperation(int32_t code) {
  switch (code) {
    case kOpADD: case kOpAPPEND: case kOpDELETE: case kOpPUT: case kOpPUTfileptr:
      return true;
    default:
      return IsRecordRead(code);
  }
}

bool IsKeyOperation(int32_t code) {
  switch (code) {
    case kOpBUILDdyn: case kOpBUILDkey: case kOpGETfilekey: case kOpGETkeyptr:
    case kOpPOINTERkey: case kOpRECORDSkey: case kOpBUILDdynfilter: case kOpSETfilekey:
    case kOpSETkey: case kOpSETkeykey: case kOpSETkeyptr: case kOpSETkeykeyptr:
    case kOpDUPLICATEkey: case kOpPOSITIONkey: case kOpRESETkey: case kOpREGETkey:
    case kOpSETPROPERTYkey: case kOpGETPROPERTYkey: case kOpDOPROPERTYkey:
      return true;
    default:
      return false;
  }
}

bool HasStringResult(int32_t code) {
  switch (code) {
    case kOpNAME: case kOpSEND: case kOpPOSITIONfile: case kOpPOSITIONkey:
    case kOpGET_PROPERTY: case kOpBLOB_GET_PROP: case kOpGETPROPERTYkey: case kOpGETNULLS:
      return true;
    default:
      return false;
  }
}

int StringArgumentCount(int32_t code) {
  switch (code) {
    case kOpBUILDdyn: case kOpCOPY: case kOpRENAME: case kOpSEND: case kOpRESETfile:
    case kOpRESETkey: case kOpREGETfile: case kOpREGETkey: case kOpGET_PROPERTY:
    case kOpBLOB_GET_PROP: case kOpGETPROPERTYkey: case kOpDO_PROPERTY:
    case kOpDOPROPERTYkey: case kOpDOPROPERTYblob: case kOpSETNULLS:
      return 1;
    case kOpBUILDdynfilter: case kOpSET_PROPERTY: case kOpBLOB_SET_PROP:
    case kOpSETPROPERTYkey:
      return 2;
    default:
      return 0;
  }
}

bool BypassesCallbacks(int32_t code) {
  switch (code) {
    case kOpQUERY_KEY: case kOpQUERY_VIEW: case kOpInternal87: case kOpInternal91:
    case kOpInternal94: case kOpCOUNTRECORDS: case kOpSQLCALLBACK:
      return true;
    default:
      return false;
  }
}

}  // namespace kv::filesvc
