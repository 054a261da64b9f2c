// Fuzz target: compiles arbitrary text as a record filter and evaluates it
// against a fixed record holding one field of each comparable type. Must
// never crash, hang or overflow the stack; every failure is a FilterError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/build/filter_parser.h"
#include "engine/testing/filter_test_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<kv::engine::FilterField> fields = kv::engine::testing::TestFields();
  static const std::vector<uint8_t> record = kv::engine::testing::TestRecord();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool nocase : {false, true}) {
    kv::engine::FilterParseResult result =
        kv::engine::ParseFilter(text, fields, kv::engine::FilterOptions{nocase});
    if (!result.ok()) {
      if (result.error().message.empty() || result.error().position > size) std::abort();
      continue;
    }
    result.value().Accepts(record);
  }
  return 0;
}
