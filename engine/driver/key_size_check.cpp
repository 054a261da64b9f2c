/*
 * Adds up the component widths of each key in turn and returns a fault for the first key over the
 * limit, or nothing when all fit; later keys are not looked at.
 */
#include "engine/driver/key_size_check.h"

#include <cstdint>
#include <string>

#include "engine/table/key_encoding.h"
#include "filesvc/errors/message_overrides.h"

namespace kv::engine {

namespace {

constexpr int32_t kKeyTooWide = 100;
constexpr int32_t kKeyTooWideOverride = 230100;
constexpr char kKeyTooWideText[] = "Key components are more than a total of 7526 bytes long";

}  // namespace

std::optional<filesvc::DeclarationFault> CheckKeySizes(const filesvc::DriverInstance& instance) {
  for (const auto& key : instance.keys) {
    // Summed in 64 bits; components without a field add nothing, and a key of exactly the limit
    // passes.
    uint64_t width = 0;
    for (const filesvc::DriverKeyComponent& c : key->components) {
      if (c.field != nullptr) width += c.field->size;
    }
    if (width <= kMaxKeyComponentsWidth) continue;
    filesvc::DeclarationFault fault;
    fault.kind = filesvc::DeclarationKind::kKey;
    fault.code = kKeyTooWide;
    fault.name = "SIZE";
    // Numbered one higher than in the instance: key 0 is reported as 1.
    fault.number = static_cast<int32_t>(key->number + 1);
    fault.message = filesvc::MessageOverrides::Find(kKeyTooWideOverride).value_or(kKeyTooWideText);
    return fault;
  }
  return std::nullopt;
}

}  // namespace kv::engine
