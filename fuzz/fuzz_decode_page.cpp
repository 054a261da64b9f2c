// Fuzz target for the page image decoder: any bytes, read as a page of any
// size class, must decode or end in an EngineFault, never crash, hang or read
// out of bounds. A page that decodes must survive being written again: its
// records and level come back unchanged from the new image.
//
// Input: byte 0 picks the size class (1 + byte % 59); the rest is the image,
// padded with 0xB0 (the fill byte) to the class's size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/store/faults.h"
#include "engine/store/file_header.h"
#include "engine/store/page_image.h"

namespace {

using kv::engine::DecodedPage;
using kv::engine::EngineFault;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameRecords(const DecodedPage& a, const DecodedPage& b) {
  if (a.level != b.level || a.records.size() != b.records.size()) return false;
  for (size_t i = 0; i < a.records.size(); ++i) {
    const auto& x = a.records[i];
    const auto& y = b.records[i];
    if (x.length != y.length || x.key_length != y.key_length || x.child != y.child) return false;
    if (x.length > 0 && std::memcmp(x.data, y.data, x.length) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int size_class = 1 + data[0] % kv::engine::kSizeClasses;
  const size_t length = static_cast<size_t>(size_class) * kv::engine::kPageUnit;
  // The image exactly as long as the class says, so that any read past it is
  // seen by the address sanitizer.
  std::vector<uint8_t> image(length, 0xB0);
  std::memcpy(image.data(), data + 1, std::min(size - 1, length));

  static DecodedPage page;  // reused, as the page store reuses its buffers
  try {
    kv::engine::DecodePage(image.data(), image.size(), size_class, &page);
  } catch (const EngineFault&) {
    return 0;
  }
  for (const auto& r : page.records) Check(r.key_length <= r.length);

  // The canonical form of the same records is never longer than any valid
  // form, so only the size limit of a page can refuse it.
  std::vector<uint8_t> again;
  try {
    kv::engine::EncodePage(page.records, page.level, 0xFFFF, &again);
  } catch (const EngineFault& f) {
    Check(f.number() == kv::engine::kFaultImageTooLarge);
    return 0;
  }
  Check(again.size() % kv::engine::kPageUnit == 0);
  DecodedPage back;
  kv::engine::DecodePage(again.data(), again.size(),
                         static_cast<int>(again.size() / kv::engine::kPageUnit), &back);
  Check(SameRecords(page, back));
  return 0;
}
