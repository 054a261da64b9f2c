// vmx info FILE: the header figures, the pages per size class, and per
// table its number, record count and keys with their entry counts.
#pragma once

#include <ostream>
#include <string>

namespace kv::vmx {

int RunInfo(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace kv::vmx
