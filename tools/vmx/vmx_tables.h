// vmx tables FILE: the names of the file's tables, one a line, in name order.
#pragma once

#include <ostream>
#include <string>

namespace kv::vmx {

int RunTables(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace kv::vmx
