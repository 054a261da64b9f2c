/*
 * Reads the access and the sharing from two separate bit fields of the mode and refuses it when
 * either has no meaning. Bits outside 0x73 are ignored, so 0xC2 decodes like 0x42: read and write,
 * deny none.
 */
#include "textdriver/open_mode.h"

namespace kv::textdriver {

std::optional<OpenMode> DecodeOpenMode(int32_t mode) {
  using platform::Access;
  using platform::Share;
  OpenMode result;
  switch (mode & 0x3) {
    case 0: result.access = Access::kRead; break;
    case 1: result.access = Access::kWrite; break;
    case 2: result.access = Access::kReadWrite; break;
    default: return std::nullopt;
  }
  switch (mode & 0x70) {
    case 0x00:
    case 0x40: result.share = Share::kDenyNone; break;
    case 0x10: result.share = Share::kDenyAll; break;
    case 0x20: result.share = Share::kDenyWrite; break;
    case 0x30: result.share = Share::kDenyRead; break;
    default: return std::nullopt;
  }
  return result;
}

}  // namespace kv::textdriver
