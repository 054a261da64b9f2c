// The bits of an open mode, the mode argument of OPEN and SHARE.
//
// The low two bits name the access, the bits under 0x70 the sharing; a share
// value of 0 (no sharing named) means deny none. Every driver decodes the
// mode from these constants.
#pragma once

#include <cstdint>

namespace kv::filesvc {

inline constexpr uint32_t kAccessMask = 0x03;  // the access bits
inline constexpr uint32_t kAccessRead = 0x00;
inline constexpr uint32_t kAccessWrite = 0x01;
inline constexpr uint32_t kAccessReadWrite = 0x02;

inline constexpr uint32_t kShareMask = 0x70;  // the sharing bits
inline constexpr uint32_t kShareCompatible = 0x00;  // no sharing named: deny none
inline constexpr uint32_t kShareDenyAll = 0x10;
inline constexpr uint32_t kShareDenyWrite = 0x20;
inline constexpr uint32_t kShareDenyRead = 0x30;
inline constexpr uint32_t kShareDenyNone = 0x40;

// The modes programs use most, as the mode argument's type.
inline constexpr int32_t kReadOnlyDenyNone = kShareDenyNone | kAccessRead;
inline constexpr int32_t kWriteOnlyDenyNone = kShareDenyNone | kAccessWrite;
inline constexpr int32_t kReadWriteDenyNone = kShareDenyNone | kAccessReadWrite;
inline constexpr int32_t kReadWriteDenyWrite = kShareDenyWrite | kAccessReadWrite;
inline constexpr int32_t kReadWriteDenyAll = kShareDenyAll | kAccessReadWrite;

}  // namespace kv::filesvc
