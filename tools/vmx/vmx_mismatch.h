// The plain sentence after a declaration error 47: which field, memo, key or
// component of the schema the driver refused, and for a schema that does not
// match the table's stored definition, what each side says.
//
// The driver's file error code text reads "KIND : NUMBER : ITEM : Dnnnnn"
// (FIELD : 2 : SIZE : D00001); D00001 is a mismatch with the stored
// definition, any other code a declaration the driver cannot use, whose
// message already says why.
#pragma once

#include <optional>
#include <string>

#include "engine/table/table_definition.h"
#include "tools/vmx/vmx_error.h"
#include "tools/vmx/vmx_schema.h"

namespace kv::vmx {

// For example "Field 2 (NAME) is 13 bytes long in the schema but 12 bytes in
// the table." Empty when the error is no declaration error of the schema.
std::string ExplainDeclarationError(const VmxError& error, const Schema& declared,
                                    const std::optional<engine::TableDefinition>& stored);

}  // namespace kv::vmx
