/*
 * Splits an OPEN mode into access and sharing, each decoded by its own mask and switch, and gives
 * no mode at all when either part has no matching case.
 */
#include "textdriver/open_mode.h"

#include "filesvc/operations/open_mode_bits.h"

namespace kv::textdriver {

std::optional<OpenMode> DecodeOpenMode(int32_t mode) {
  using platform::Access;
  using platform::Share;
  OpenMode result;
  // Bits outside both masks are ignored. For example, 0x42 gives read and write with deny none.
  const uint32_t bits = static_cast<uint32_t>(mode);
  switch (bits & filesvc::kAccessMask) {
    case filesvc::kAccessRead: result.access = Access::kRead; break;
    case filesvc::kAccessWrite: result.access = Access::kWrite; break;
    case filesvc::kAccessReadWrite: result.access = Access::kReadWrite; break;
    default: return std::nullopt;
  }
  switch (bits & filesvc::kShareMask) {
    // No sharing bits means deny none, so 0x02 decodes to the same mode as 0x42.
    case filesvc::kShareCompatible:
    case filesvc::kShareDenyNone: result.share = Share::kDenyNone; break;
    case filesvc::kShareDenyAll: result.share = Share::kDenyAll; break;
    case filesvc::kShareDenyWrite: result.share = Share::kDenyWrite; break;
    case filesvc::kShareDenyRead: result.share = Share::kDenyRead; break;
    default: return std::nullopt;
  }
  return result;
}

}  // namespace kv::textdriver
