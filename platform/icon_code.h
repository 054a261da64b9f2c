// Icon codes: how a message box or an image names a standard system icon.
//
// A standard icon is named by a 4-byte code: the bytes FF 01, then the icon's
// number as a little-endian 16-bit value (FF 01 02 7F is icon 7F02h, the
// question icon). Any other text names an icon the program brings itself; the
// window systems here show only the standard ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::platform {

inline constexpr uint16_t kIconApplication = 0x7F00;
inline constexpr uint16_t kIconError = 0x7F01;        // the hand
inline constexpr uint16_t kIconQuestion = 0x7F02;
inline constexpr uint16_t kIconExclamation = 0x7F03;
inline constexpr uint16_t kIconInformation = 0x7F04;  // the asterisk
inline constexpr uint16_t kIconLogo = 0x7F05;

// The 4-byte code of a standard icon number.
std::string StandardIconCode(uint16_t number);

// The number in a 4-byte standard icon code, or nothing when `code` is not
// one (wrong length or prefix).
std::optional<uint16_t> StandardIconNumber(std::string_view code);

// "application", "error", "question", "exclamation", "information", "logo"
// for the standard icons, "" for any other number.
std::string_view StandardIconName(uint16_t number);

}  // namespace kv::platform
