// Property 29441: a file's part in the thread's next or current transaction.
//
// A driver's SET_PROPERTY and GET_PROPERTY handlers call these before the
// framework properties (framework_properties.h); each answers nothing when
// the property is another one.
//
// Set (value in args.text, decimal): on a closed file 37. A value >= 0 puts
// the file into the thread's LogoutList with that priority (values above
// 32767 count as 32767), replacing its entry; a negative value takes it out,
// 48 when it is not there.
// Get (answer in args.result, decimal): while the thread has a transaction,
// the file's logoutNumber when it is enrolled in it, else 0; outside one, the
// file's priority in the LogoutList, or 0.
#pragma once

#include <cstdint>
#include <optional>

#include "filesvc/declarations/declarations.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/operations/operation_arguments.h"

namespace kv::filesvc {

inline constexpr int32_t kPropLogoutPriority = 29441;

std::optional<int32_t> SetTransactionProperty(DriverInstance& instance, FileDeclaration& file,
                                              OperationArguments& args);
std::optional<int32_t> GetTransactionProperty(DriverInstance& instance, FileDeclaration& file,
                                              OperationArguments& args);

}  // namespace kv::filesvc
