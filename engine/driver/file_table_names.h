// The names of all tables of a Velmarix file, in name order (the order of
// their name records), read through the scope's PhysicalFile of the file,
// which is opened read only, deny none, for the purpose when no table of
// this scope has it open. Nothing when the file cannot be opened.
#pragma once

#include <string>
#include <vector>

#include "engine/driver/velmarix_instance.h"

namespace kv::engine {

// `path` is a completed file name (table_name.h).
std::vector<std::string> FileTableNames(const VelmarixInstance& instance, const std::string& path);

}  // namespace kv::engine
