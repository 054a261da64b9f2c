// Read-only opening of Velmarix files for vmx.
#include "tools/vmx/vmx_file.h"

#include <cstdint>

#include "engine/driver/operation_handlers.h"
#include "engine/driver/table_name.h"
#include "engine/tx/transactional_file.h"
#include "filesvc/declarations/file_name_completion.h"
#include "filesvc/errors/error_codes.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "tools/vmx/vmx_read_meter.h"
#include "engine/store/os_file.h"

namespace kv::vmx {

// Opens a file for reading and returns any failure in the error of the OpenedFile. OpenForLooking
// refuses a name with a table part, completes the name, opens the system file, and passes it
// through a ReadMeter to a TransactionalFile. DiskHeader works on a file already opened and
// decodes the bytes at offset 0 itself.
CompletedName CompleteVmxName(const std::string& name) {
  CompletedName completed;
  completed.error = filesvc::CompleteFileName(name, engine::kVelmarixExtension, &completed.path);
  if (completed.error != 0) completed.path = name;
  return completed;
}

OpenedFile OpenForLooking(const std::string& name) {
  if (engine::SplitTableName(name).separated) {
    VmxError error{filesvc::kInvalidFilename, {}, {},
                   "tables, info and check take the file alone, without \\!TABLE", {}};
    return {nullptr, error, name, 0, nullptr};
  }
  const CompletedName completed = CompleteVmxName(name);
  if (completed.error != 0) return {nullptr, OpenError(completed.error, name), name, 0, nullptr};
  // Opened as the engine opens it for reading (read access, deny none), on a
  // device that counts what is read.
  std::unique_ptr<platform::File> os = platform::File::Open(
      completed.path, platform::Access::kRead, platform::Share::kDenyNone,
      platform::Disposition::kOpenExisting);
  if (os == nullptr) {
    const uint32_t error = platform::GetLastOsError();
    // An error of 0 would read as success in the result, so it becomes kAccessDenied, as a sharing
    // violation does; other codes pass unchanged.
    const int rc = error == 0 || error == platform::kOsSharingViolation ? filesvc::kAccessDenied
                                                                         : static_cast<int>(error);
    return {nullptr, OpenError(rc, completed.path), completed.path, 0, nullptr};
  }
  auto meter = std::make_unique<ReadMeter>(engine::MakeFileDevice(std::move(os)));
  // The observer and the size are taken now because OpenOn is given the meter by move, which
  // leaves this pointer null.
  OpenedFile opened{nullptr, {}, completed.path, 0, meter->observer()};
  meter->Size(&opened.size);
  auto file = std::make_unique<engine::TransactionalFile>();
  const int rc = file->OpenOn(std::move(meter), completed.path, kLookOpenMode, "");
  if (rc != 0) {
    opened.error = OpenError(rc, completed.path);
    return opened;
  }
  opened.file = std::move(file);
  return opened;
}

std::optional<engine::FileHeader> DiskHeader(engine::PhysicalFile& file) {
  if (file.os_file() == nullptr) return std::nullopt;
  uint8_t bytes[engine::kHeaderBytes];
  // The count read goes to DecodeHeader because a short file fills only part of the array, and the
  // rest is uninitialised.
  const size_t got = file.os_file()->ReadBlock(0, bytes, sizeof bytes);
  engine::FileHeader header;
  if (!engine::DecodeHeader(bytes, got, &header)) return std::nullopt;
  return header;
}

}  // namespace kv::vmx
