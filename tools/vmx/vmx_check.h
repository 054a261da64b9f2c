// vmx check FILE: the storage layer's integrity check and the table-level
// checks (statistics counts, key entries against their records and their
// encoding, memo segments, readable definitions). Exit 0 when consistent,
// with the line "consistent: PATH" on standard output; 1 with one line per
// problem there instead; 2 when the file cannot be read. On a terminal a
// check that takes longer than a moment shows how much it has read.
#pragma once

#include <ostream>
#include <string>

namespace kv::vmx {

int RunCheck(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace kv::vmx
