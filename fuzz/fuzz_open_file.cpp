// Any byte sequence as a Velmarix file: opening it (which walks and applies
// or discards a pending area), the integrity check, and a few searches and a
// bounded scan must end in error 36, an engine fault, or a consistent read:
// never a crash, a hang, a leak or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/store/engine_fault.h"
#include "engine/check/integrity_checker.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_tree.h"
#include "engine/testing/simulated_disk.h"

namespace {

using kv::engine::EngineFault;
using kv::engine::KeyView;
using kv::engine::PhysicalFile;
using kv::engine::RecordTree;
using kv::engine::SimulatedDisk;
using kv::engine::TransactionalFile;
using kv::engine::TreeRecord;

constexpr size_t kMaxScan = 2000;

void Explore(PhysicalFile* file, const uint8_t* data, size_t size) {
  kv::engine::CheckIntegrity(*file);
  RecordTree tree(file);
  // Keys taken from the input itself, so that searches meet stored keys.
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = size > 0 ? (i * 977) % size : 0;
    const KeyView key(data + at, std::min<size_t>(size - at, i * 3));
    tree.FindExact(key);
    tree.FindLastBelow(key);
    tree.FindFirstAbove(key);
  }
  size_t n = 0;
  for (TreeRecord* r = tree.FindFirstAbove(KeyView()); r != nullptr && n < kMaxScan; ++n) {
    r = tree.FindFirstAbove(r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Read only first (nothing is written), then read/write (recovery writes).
  for (uint32_t mode : {kv::engine::kShareDenyAll, kv::engine::kShareDenyAll | 2u}) {
    auto disk = SimulatedDisk::Create(std::vector<uint8_t>(data, data + size));
    TransactionalFile file;
    try {
      const int rc = file.OpenOn(disk->OpenHandle(), "fuzz.vmx", mode, "");
      if (rc != 0) {
        if (rc != kv::engine::kErrorInvalidDataFile && rc != kv::engine::kErrorAccessDenied) __builtin_trap();
        continue;
      }
      Explore(&file, data, size);
    } catch (const EngineFault&) {
      // A damaged file: the operation fails with 90.
    }
  }
  return 0;
}
