// OpenMode: what an OPEN mode asks of a text file.
//
// The low two bits give the access (0 read only, 1 write only, 2 read and
// write), bits 4 to 6 the sharing (0x10 deny all, 0x20 deny write, 0x30 deny
// read, 0x40 deny none; no sharing bits means deny none). A file is read-only
// when the access bits are 0 and shared when the sharing is deny none. Access
// 3 and the sharing values 0x50 to 0x70 have no meaning; such a mode is
// refused with the operating system's invalid-parameter number, as an open
// with an unknown mode is there.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/share_mode.h"

namespace kv::textdriver {

struct OpenMode {
  platform::Access access = platform::Access::kRead;
  platform::Share share = platform::Share::kDenyNone;

  bool readOnly() const { return access == platform::Access::kRead; }
  // Deny none: other programs may append at the same time.
  bool shared() const { return share == platform::Share::kDenyNone; }
  // Deny all, deny write or deny read: the sharings that get the larger
  // buffer and buffered reading.
  bool exclusiveSharing() const { return !shared(); }
};

// The mode, or nothing when it has no meaning.
std::optional<OpenMode> DecodeOpenMode(int32_t mode);

}  // namespace kv::textdriver
