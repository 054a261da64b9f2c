// TableChecks: the consistency of the tables of a scanned file: records that
// fit their kinds, a name for every table number and one number per name,
// readable definitions, and statistics that count what the tree holds.
#pragma once

#include <string>
#include <vector>

#include "tools/vmx/record_scan.h"

namespace kv::vmx {

// One line per problem; empty when the tables are consistent.
std::vector<std::string> CheckTables(const RecordScan& scan);

}  // namespace kv::vmx
