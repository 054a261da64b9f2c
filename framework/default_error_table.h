// The default error table: the 52 built-in entries that ErrorReporter::Init
// adds, stored in the packed table format (framework/packed_error_table.h).
//
// The bytes are constant program data that live as long as the program, so
// the entries that refer into them never dangle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kv::framework {

inline constexpr size_t kDefaultErrorTableEntries = 52;

// The packed default table.
std::span<const uint8_t> DefaultErrorTable();

}  // namespace kv::framework
