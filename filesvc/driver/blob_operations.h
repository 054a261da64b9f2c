// The blob operations, answered alike by every driver that stores blobs:
// BLOB_SIZE, BLOB_YIELD, BLOB_TAKE, BLOB_SET_PROP, BLOB_GET_PROP and a blob's
// contents through the framework's value property (kPropMemoValue with index
// -n).
//
// They work on the BlobContents the driver's instance holds; the driver only
// says which blob a memo number (from 1, in declaration order) names. A
// number that names no blob of the table answers 80, as does a size above
// the blob limit; memory that cannot be had is 8; a handle that names no
// memory block answers "Invalid Memory Block". The driver stores and loads
// the contents with its records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "filesvc/operations/operation_arguments.h"
#include "filesvc/values/blob_contents.h"

namespace kv::filesvc {

// The blob a memo number names, or null. Asked only once an operation knows
// it concerns a blob.
using BlobFinder = std::function<BlobContents*(int64_t number)>;

int32_t BlobSizeOperation(const BlobFinder& find, OperationArguments& args);
int32_t BlobYieldOperation(const BlobFinder& find, OperationArguments& args);
int32_t BlobTakeOperation(const BlobFinder& find, OperationArguments& args);

// nullopt when the property is none of the blob's (the size, kPropBlobHandle
// and, to get only, kPropBlobTouched): the caller goes on with its others.
std::optional<int32_t> SetBlobPropertyOperation(const BlobFinder& find, OperationArguments& args);
std::optional<int32_t> GetBlobPropertyOperation(const BlobFinder& find, OperationArguments& args);

// nullopt unless the property is the value property and -index names a blob.
std::optional<int32_t> SetBlobValueOperation(const BlobFinder& find, OperationArguments& args);
std::optional<int32_t> GetBlobValueOperation(const BlobFinder& find, OperationArguments& args);

}  // namespace kv::filesvc
