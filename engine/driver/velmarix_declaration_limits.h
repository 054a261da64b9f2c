// The Velmarix driver's size limits of a declaration, checked while the
// driver instance is built, so before anything is written.
//
// A record is at most 15000 bytes: a STRING of more than 15000 bytes (a
// CSTRING or PSTRING of more than 15001, their length byte or terminator
// included) is field error 4 "SIZE"; a field of more than 15000 bytes is
// field error 5 "DIM", a record whose fields (neither overlaid nor groups)
// or whose buffer pass 15000 bytes is field error 5 "SIZE". The components
// of one key total at most 7526 bytes (key error 100 "SIZE"). What the
// stored definition cannot number - more than 65535 fields - is field error
// 5 "FIELDS", and a table name longer than 4096 bytes (its name record must
// fit a page beside others) is file error 1 "NAME", each with a message that
// names the limit. Whatever passes these checks makes records, key entries
// and name records the record tree can store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filesvc/declarations/declaration_check.h"
#include "filesvc/driver/driver_instance.h"

namespace kv::engine {

inline constexpr uint32_t kMaxRecordBytes = 15000;
inline constexpr int32_t kMaxStringLength = 15000;
inline constexpr int32_t kMaxTerminatedStringLength = 15001;  // CSTRING, PSTRING
inline constexpr uint32_t kMaxDefinitionFields = 0xFFFF;
inline constexpr size_t kMaxTableNameLength = 4096;
// The key error of components longer than the key encoding takes, and the
// message override that replaces its text.
inline constexpr int32_t kKeyComponentsTooLong = 100;
inline constexpr int32_t kKeyComponentsTooLongOverride = 230100;

// One field, after its type was accepted; adds it to recordTotal.
std::optional<filesvc::DeclarationFault> CheckFieldLimits(const filesvc::DriverFieldEntry& field,
                                                          uint64_t& recordTotal);

// The whole declaration, once fields, keys and memos are built.
std::optional<filesvc::DeclarationFault> CheckDeclarationLimits(
    const filesvc::DriverInstance& instance);

// 0, or 47 with the declaration error posted when the (upper-case) table
// name is too long to be stored.
int32_t CheckTableNameLength(const std::string& table);

}  // namespace kv::engine
