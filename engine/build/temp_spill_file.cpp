/*
 * Passes a spill file's reads and writes straight to one platform::File, and supplies an opener
 * that makes a new such file on each call.
 */
#include "engine/build/temp_spill_file.h"

#include <utility>

#include "platform/file_system.h"

namespace kv::engine {

std::unique_ptr<TempSpillFile> TempSpillFile::Create(const std::string& dir) {
  std::unique_ptr<platform::File> file = platform::CreateTempFile(dir);
  if (file == nullptr) return nullptr;
  return std::unique_ptr<TempSpillFile>(new TempSpillFile(std::move(file)));
}

TempSpillFile::TempSpillFile(std::unique_ptr<platform::File> file)
    : file_(std::move(file)) {}

bool TempSpillFile::Write(uint64_t offset, const uint8_t* data, size_t len) {
  return file_->Write(offset, data, len);
}

bool TempSpillFile::Read(uint64_t offset, uint8_t* buf, size_t len, size_t* bytes_read) {
  return file_->Read(offset, buf, len, bytes_read);
}

SpillFileOpener TempSpillFileOpener(std::string dir) {
  // The lambda owns its copy of dir, so the opener can be called after TempSpillFileOpener has
  // returned.
  return [dir = std::move(dir)]() -> std::unique_ptr<SpillFile> {
    return TempSpillFile::Create(dir);
  };
}

}  // namespace kv::engine
