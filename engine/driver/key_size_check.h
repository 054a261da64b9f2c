// The Velmarix driver's check of a declaration's keys, made when the file's
// instance is built: the components of one key may not be wider than the
// record tree's keys can hold (kMaxKeyComponentsWidth, 7526 bytes) together.
// A wider key is key error 100, named "SIZE", with the message "Key
// components are more than a total of 7526 bytes long" (message override
// 230100 replaces it), so that a declaration whose key can never be stored
// is refused at once rather than when the first key entry is made.
#pragma once

#include <optional>

#include "filesvc/declarations/declaration_check.h"
#include "filesvc/driver/driver_instance.h"

namespace kv::engine {

std::optional<filesvc::DeclarationFault> CheckKeySizes(const filesvc::DriverInstance& instance);

}  // namespace kv::engine
