// Feeds arbitrary bytes to the record descriptor decoder. Whatever decodes
// must encode again and decode to the same fields, and clearing a record by
// the decoded layout must stay inside the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filesvc/values/field_values.h"
#include "filesvc/values/record_descriptor.h"

namespace {

using kv::filesvc::FieldEntry;
using kv::filesvc::RecordLayout;

bool SamePlacement(const FieldEntry& a, const FieldEntry& b) {
  // group_extent is a byte length and may differ when the input used longer
  // compact forms than needed; everything else must match.
  return a.declared == b.declared && a.flags == b.flags && a.offset == b.offset &&
         a.element_size == b.element_size && a.element_count == b.element_count &&
         a.size == b.size && a.group == b.group;
}

void CheckRoundTrip(const RecordLayout& layout) {
  const auto encoded = kv::filesvc::EncodeRecordDescriptor(layout.record_size,
                                                           kv::filesvc::DeclarationsOf(layout));
  if (!encoded.ok()) std::abort();
  const std::vector<uint8_t>& bytes = encoded.value();
  if (bytes.size() > layout.descriptor_length) std::abort();  // shortest forms
  const auto again = kv::filesvc::DecodeRecordDescriptor(bytes.data(), bytes.size());
  if (!again.ok()) std::abort();
  const RecordLayout& b = again.value();
  if (b.record_size != layout.record_size || b.fields.size() != layout.fields.size()) std::abort();
  for (size_t i = 0; i < b.fields.size(); ++i) {
    if (!SamePlacement(layout.fields[i], b.fields[i])) std::abort();
  }
}

void CheckClear(const RecordLayout& layout) {
  constexpr uint32_t kLargestRecord = 1 << 16;
  if (layout.record_size > kLargestRecord) return;
  // Exactly the record's size, so that AddressSanitizer sees any overrun.
  std::vector<uint8_t> record(layout.record_size, 0xA5);
  for (const auto value : {kv::filesvc::ClearValue::kLowest, kv::filesvc::ClearValue::kBlank,
                           kv::filesvc::ClearValue::kHighest}) {
    kv::filesvc::ClearRecord(layout, value, record);
    if (!layout.fields.empty()) kv::filesvc::ClearField(layout, layout.fields.size() - 1, value, record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto decoded = kv::filesvc::DecodeRecordDescriptor(data, size);
  if (!decoded.ok()) {
    if (decoded.error().position > size) std::abort();
    (void)decoded.error().Describe();
    return 0;
  }
  CheckRoundTrip(decoded.value());
  CheckClear(decoded.value());
  return 0;
}
