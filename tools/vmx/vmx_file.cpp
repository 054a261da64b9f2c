// Read-only opening of Velmarix files for vmx.
#include "tools/vmx/vmx_file.h"

#include <cstdint>

#include "engine/driver/operation_handlers.h"
#include "engine/tx/transactional_file.h"
#include "filesvc/declarations/file_name_completion.h"
#include "engine/store/os_file.h"

namespace kv::vmx {

CompletedName CompleteVmxName(const std::string& name) {
  CompletedName completed;
  completed.error = filesvc::CompleteFileName(name, engine::kVelmarixExtension, &completed.path);
  if (completed.error != 0) completed.path = name;
  return completed;
}

OpenedFile OpenForLooking(const std::string& name) {
  const CompletedName completed = CompleteVmxName(name);
  if (completed.error != 0) return {nullptr, OpenError(completed.error, name)};
  auto file = std::make_unique<engine::TransactionalFile>();
  const int rc = file->Open(completed.path, kLookOpenMode, "");
  if (rc != 0) return {nullptr, OpenError(rc, completed.path)};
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
