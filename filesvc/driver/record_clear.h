// CLEAR: clearing a file's record buffer and memos.
//
// ClearFileBuffers is what the framework runs for operation CLEAR(how):
//   1. every field of the record takes its blank value (how = 0: strings
//      blank, numbers zero), its highest (how > 0) or its lowest (how < 0)
//      value (field_values.h);
//   2. every memo buffer is filled with blanks (how = 0), 0xFF (how > 0) or
//      zero bytes (how < 0); a BINARY memo cleared with how = 0 gets zero
//      bytes;
//   3. with how = 0 every blob of an open file is emptied: the driver's
//      BLOB_SET_PROP of its size (property 31929) to 0, a nested file
//      operation that leaves the error state as it was.
// Bytes outside the record buffer are never touched.
#pragma once

#include <cstdint>

#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver_instance.h"

namespace kv::filesvc {

// The blob property that sets a blob's size.
inline constexpr int32_t kPropBlobSize = 31929;

int32_t ClearFileBuffers(DriverInstance& instance, FileDeclaration& file, int32_t how);

}  // namespace kv::filesvc
