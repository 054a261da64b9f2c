// Framework properties: the file and key properties every driver answers the
// same way.
//
// A driver's handler for SET_PROPERTY (71), GET_PROPERTY (72) and
// GETPROPERTYkey (86) first answers the properties of its own and hands every
// other one to these functions. Each returns the operation's result, or
// nothing when the property is not one of the framework's (the driver then
// answers 80 or ignores it, as its own rules say). Property numbers are read
// from args.property as decimal text; values are written to args.result.
//
// File properties (index in args.index):
//   29442 set: writes the value to the trace as a line
//   29443 set: traces into the named file ("" stops); get: the trace file name
//   29446 set: the next build runs step by step (state bit 0x8000), the value
//         is the progress granularity; get: that value
//   29453 get: the driver's name
//   29454 get: "1" when the driver enrols files in transactions, else "0"
//   29457 get: number of memos that are not blobs
//   29458 get: number of fields
//   29460 driver string, 29461 owner (set only: the owner is never read
//         back), 29462 name: set replaces the text and stops its refresh
//         from the declaration; get (29460, 29462) the current text
//   29463 get with index n: label of field n (from 1)
//   29481 set: details on (a value other than "" and "0") or off; get "1"/""
//   29518 set: flushing after each trace line on or off; get "1"/""
//   31893 get: "1" when the file has THREAD, else "0"
//   31935 with index -n: the contents of memo n (not a blob); set copies the
//         value into its buffer, blank- (or, BINARY, zero-) padded
// Key properties (the key in args.key, the component in args.index, from 1):
//   29462 external name, 29463 label, 29466 component count, 29467 "1" for
//   DUP or an INDEX, 29468 OPT, 29469 NOCASE, 29470 PRIMARY, 29471 field
//   number (from 1) of component i, 29472 "1" when component i ascends,
//   29478 the key's number in the declaration (from 1), 31745 "INDEX" or
//   "KEY". Flags read "1" when set and "" when not.
#pragma once

#include <cstdint>
#include <optional>

#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::filesvc {

inline constexpr int32_t kPropTraceLine = 29442;
inline constexpr int32_t kPropTraceFile = 29443;
inline constexpr int32_t kPropSteppedBuild = 29446;
inline constexpr int32_t kPropDriverName = 29453;
inline constexpr int32_t kPropLogoutCapable = 29454;
inline constexpr int32_t kPropMemoCount = 29457;
inline constexpr int32_t kPropFieldCount = 29458;
inline constexpr int32_t kPropDriverString = 29460;
inline constexpr int32_t kPropOwner = 29461;
inline constexpr int32_t kPropName = 29462;
inline constexpr int32_t kPropLabel = 29463;
inline constexpr int32_t kPropComponentCount = 29466;
inline constexpr int32_t kPropDuplicates = 29467;
inline constexpr int32_t kPropOpt = 29468;
inline constexpr int32_t kPropNocase = 29469;
inline constexpr int32_t kPropPrimary = 29470;
inline constexpr int32_t kPropComponentField = 29471;
inline constexpr int32_t kPropComponentAscending = 29472;
inline constexpr int32_t kPropKeyNumber = 29478;
inline constexpr int32_t kPropTraceDetails = 29481;
inline constexpr int32_t kPropTraceFlush = 29518;
inline constexpr int32_t kPropReadAhead = 29525;
inline constexpr int32_t kPropThread = 31893;
inline constexpr int32_t kPropMemoValue = 31935;
inline constexpr int32_t kPropKeyKind = 31745;

// The property number in args.property (leading and trailing blanks
// ignored), or nothing when it is not a decimal number.
std::optional<int32_t> PropertyNumber(const OperationArguments& args);

std::optional<int32_t> SetFrameworkProperty(DriverInstance& instance, FileDeclaration& file,
                                            OperationArguments& args);
std::optional<int32_t> GetFrameworkProperty(DriverInstance& instance, FileDeclaration& file,
                                            OperationArguments& args);
std::optional<int32_t> GetFrameworkKeyProperty(DriverInstance& instance,
                                               FileDeclaration& file,
                                               OperationArguments& args);

}  // namespace kv::filesvc
