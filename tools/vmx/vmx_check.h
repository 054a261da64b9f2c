// vmx check FILE: the storage layer's integrity check and the table-level
// checks (statistics counts, key entries against their records and their
// encoding, memo segments, readable definitions). Exit 0 when consistent, 1
// with one line per problem on standard output, 2 when the file cannot be
// read.
#pragma once

#include <ostream>
#include <string>

namespace kv::vmx {

int RunCheck(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace kv::vmx
