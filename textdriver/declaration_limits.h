// The text-line driver's limits on a file declaration.
//
// A text file is a sequence of lines, one record each, so its declaration may
// hold nothing that a line cannot carry:
//   - fields: only STRING and GROUP, other types only when they lie over an
//     earlier field (else field error 2, "Data type not supported"); a
//     string of negative length is refused (field error 4). The record has
//     no size limit.
//   - no keys: key error 2, "Too Many Keys defined", on key 1;
//   - no memos or blobs: memo error 2, "Too Many Memos defined", on memo 1.
// These are pure functions over the tables the driver framework builds from
// the declaration; the framework posts what they find as error 47.
#pragma once

#include <cstdint>
#include <optional>

#include "filesvc/declarations/declaration_check.h"
#include "filesvc/driver/driver_instance.h"

namespace kv::textdriver {

// Whether a field of `type` that does not lie over another may be declared.
bool FieldTypeAccepted(uint8_t type);

// The size limit of one field whose type was accepted.
std::optional<filesvc::DeclarationFault> CheckFieldSize(const filesvc::DriverFieldEntry& field);

// The key and memo limits, keys first.
std::optional<filesvc::DeclarationFault> CheckKeysAndMemos(const filesvc::DriverInstance& instance);

}  // namespace kv::textdriver
