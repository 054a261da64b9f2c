// The table definition: a declaration's shape, kept as the comment of the
// table it made, so that OPEN finds a changed declaration exactly as the
// record-file engine finds one in its stored definition.
//
// The text lists every field (type, element count, size, overlay, decimal
// places and size), memo (size, attributes) and key (attributes, then each
// component's field number and direction). It holds only digits, letters
// and the separators ";,:/ ", never a name, so it can stand in a statement
// as a literal. Compare walks it in the engine's order and answers the
// engine's mismatch: FILE FIELDS / MEMOS / KEYS, FIELD TYPE / DIM / SIZE /
// OVER / PLACES, MEMO SIZE / BINARY, KEY ATTRIBUTE / FIELDS, COMPONENT
// FIELD / ASCENDING; posted through SetDeclarationError as 47.
#pragma once

#include <cstdint>
#include <string>

#include "filesvc/driver/driver_instance.h"

namespace kv::pgdriver {

std::string DefinitionText(const filesvc::DriverInstance& instance);

// 0 when `stored` describes the instance's declaration, else the posted 47.
int32_t CompareDefinition(const std::string& stored, const filesvc::DriverInstance& instance);

}  // namespace kv::pgdriver
