// Fuzz target for the environment-file reader: any bytes, read as the text
// of an environment file, must be applied without a crash, a hang or a
// sanitizer report, and must leave the tables within their guarantees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "filesvc/environment/collation_tables.h"
#include "filesvc/environment/environment_file.h"
#include "filesvc/errors/message_overrides.h"

namespace {

using kv::filesvc::CollationTables;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The properties every reading keeps: the ASCII case rules never change, the
// digraph entries end in 0, and the settings stay within their sizes.
void CheckInvariants(const CollationTables& t, const kv::filesvc::EnvironmentSettings& s) {
  const CollationTables initial = kv::filesvc::InitialCollationTables();
  Check(std::memcmp(t.caseTable.data(), initial.caseTable.data(), 128) == 0);
  Check(std::memcmp(t.classTable.data(), initial.classTable.data(), 128) == 0);
  for (size_t i = 0; i < kv::filesvc::kMaxDigraphs; ++i) {
    Check(t.digraphs[i][3] == 0 && t.oemDigraphs[i][3] == 0);
  }
  Check(s.monthNames.size() <= 12 && s.monthAbbreviations.size() <= 12);
  for (const auto& name : s.monthNames) Check(name.size() <= 12);
  for (const auto& name : s.monthAbbreviations) Check(name.size() <= 3);
  Check(!s.amText || s.amText->size() <= 2);
  Check(!s.pmText || s.pmText->size() <= 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CollationTables tables = kv::filesvc::InitialCollationTables();
  kv::filesvc::EnvironmentSettings settings;
  kv::filesvc::ApplyEnvironmentText(text, tables, settings);
  CheckInvariants(tables, settings);

  // Use the resulting tables the way a driver does.
  uint8_t part[32];
  const size_t n = size < sizeof(part) ? size : sizeof(part);
  for (bool nocase : {false, true}) {
    for (bool oem : {false, true}) {
      std::memcpy(part, data, n);
      kv::filesvc::ToKeyForm(part, n, tables, nocase, oem);
    }
  }
  kv::filesvc::MessageOverrides::Clear();
  return 0;
}
