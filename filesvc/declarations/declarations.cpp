#include "filesvc/declarations/declarations.h"

#include <cstring>

namespace kv::filesvc {

std::string DeclaredText(const char* text, int32_t length) {
  if (text == nullptr) return {};
  std::string out;
  if (length >= 0) {
    out.assign(text, static_cast<size_t>(length));
    const size_t last = out.find_last_not_of(' ');
    out.erase(last == std::string::npos ? 0 : last + 1);
  } else if (length == kTextNullTerminated) {
    out.assign(text);
  } else if (length == kTextLengthPrefixed) {
    out.assign(text + 1, static_cast<unsigned char>(text[0]));
  }
  if (const size_t nul = out.find('\0'); nul != std::string::npos) out.erase(nul);
  return out;
}

}  // namespace kv::filesvc
