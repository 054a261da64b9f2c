/*
 * Converts between icon numbers and their byte codes and looks up names, keeping no state.
 * Decoding accepts any 16-bit number behind the prefix, so only the name lookup tells the six
 * known icons from the rest.
 */
#include "platform/icon_code.h"

namespace kv::platform {

std::string StandardIconCode(uint16_t number) {
  std::string code("\xFF\x01", 2);
  code += static_cast<char>(number & 0xFF);
  code += static_cast<char>(number >> 8);
  return code;
}

std::optional<uint16_t> StandardIconNumber(std::string_view code) {
  if (code.size() != 4 || static_cast<uint8_t>(code[0]) != 0xFF ||
      static_cast<uint8_t>(code[1]) != 0x01) {
    return std::nullopt;
  }
  // Each byte passes through uint8_t first, since a signed char of 80h or more would sign-extend
  // and set the high bits.
  return static_cast<uint16_t>(static_cast<uint8_t>(code[2]) |
                               (static_cast<uint8_t>(code[3]) << 8));
}

std::string_view StandardIconName(uint16_t number) {
  switch (number) {
    case kIconApplication: return "application";
    case kIconError: return "error";
    case kIconQuestion: return "question";
    case kIconExclamation: return "exclamation";
    case kIconInformation: return "information";
    case kIconLogo: return "logo";
    default: return "";
  }
}

}  // namespace kv::platform
