// TableDeclaration: a table's definition as the program declares it, and how
// a difference from the stored one is reported.
//
// The driver instance (filesvc/driver/driver_instance.h) holds the declaration's
// field, memo and key tables; DeclaredDefinition turns them into the
// TableDefinition that CREATE stores and OPEN compares (table_definition.h).
// PostDefinitionMismatch posts the first difference as the declaration error
// 47 with the attribute's name ("KEY : 2 : ATTRIBUTE : D00001"), or, for a
// stream newer than this engine, the file error "VERSION".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/table/table.h"
#include "engine/table/table_definition.h"
#include "filesvc/driver/driver_instance.h"

namespace kv::engine {

TableDefinition DeclaredDefinition(const filesvc::DriverInstance& instance);

// The fields the OEM attribute converts: STRING, CSTRING and PSTRING fields
// that lie over no other field.
std::vector<TextField> OemTextFields(const filesvc::DriverInstance& instance);

// Posts the mismatch's file error texts and answers 47.
int32_t PostDefinitionMismatch(const DefinitionMismatch& mismatch);

}  // namespace kv::engine
