// Fuzz target for the profile (INI) file reader: any bytes, read as a profile
// file, must parse without a crash, a hang or a sanitizer report; what parses
// must give back exactly its bytes, and an edit must be found again after the
// edited text is read anew.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile_document.h"

namespace {

using kv::platform::ProfileDocument;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<ProfileDocument> document = ProfileDocument::Parse(bytes);
  if (!document) {
    Check(bytes.find('\0') != std::string_view::npos || size > kv::platform::kMaxProfileBytes);
    return 0;
  }
  Check(document->Text() == bytes);

  // Names taken from the input, so that edits meet existing sections and keys.
  const size_t cut = size / 2;
  const std::string section(bytes.substr(0, cut < 12 ? cut : 12));
  const std::string key(bytes.substr(cut, 8));
  document->Get(section, key);
  if (!kv::platform::CheckProfileNames(section, key, "value").empty()) {
    Check(!document->Set(section, key, "value"));
    Check(document->Text() == bytes);
    return 0;
  }
  Check(document->Set(section, key, "value"));
  Check(document->Get(section, key) == "value");
  std::optional<ProfileDocument> again = ProfileDocument::Parse(document->Text());
  Check(again.has_value());
  Check(again->Get(section, key) == "value");
  again->Remove(section, key);
  Check(ProfileDocument::Parse(again->Text()).has_value());
  return 0;
}
