// Read-only opening of Velmarix files for vmx.
#include "tools/vmx/vmx_file.h"

#include <cstdint>

#include "engine/tx/transactional_file.h"
#include "engine/store/os_file.h"

namespace kv::vmx {

OpenedFile OpenForLooking(const std::string& path) {
  auto file = std::make_unique<engine::TransactionalFile>();
  const int rc = file->Open(path, kLookOpenMode, "");
  if (rc != 0) return {nullptr, OpenError(rc)};
  return {std::move(file), {}};
}

std::optional<engine::FileHeader> DiskHeader(engine::PhysicalFile& file) {
  if (file.os_file() == nullptr) return std::nullopt;
  uint8_t bytes[engine::kHeaderBytes];
  const size_t got = file.os_file()->ReadBlock(0, bytes, sizeof bytes);
  engine::FileHeader header;
  if (!engine::DecodeHeader(bytes, got, &header)) return std::nullopt;
  return header;
}

}  // namespace kv::vmx
