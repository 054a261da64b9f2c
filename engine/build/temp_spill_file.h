// TempSpillFile: a spill file held in a temporary file of the operating system.
//
// The file is created in the temporary directory (or a directory given) with
// a fresh unique name, read-write and deny-all. Its name is removed as soon as
// it has been created, so the file is never visible to other programs and its
// storage is given back when the handle closes: when the TempSpillFile is
// destroyed, and even when the process ends abnormally. path() is the name it
// had, for diagnostics.
#pragma once

#include <memory>
#include <string>

#include "engine/build/spill_file.h"
#include "platform/file.h"

namespace kv::engine {

class TempSpillFile : public SpillFile {
 public:
  // A new temporary file in dir (empty: the platform's temporary directory);
  // nullptr with the platform's last-error value set when it cannot be made.
  static std::unique_ptr<TempSpillFile> Create(const std::string& dir);

  bool Write(uint64_t offset, const uint8_t* data, size_t len) override;
  bool Read(uint64_t offset, uint8_t* buf, size_t len, size_t* bytes_read) override;

  const std::string& path() const { return file_->path(); }
  // The open descriptor, for checks that the file is held open.
  int fd() const { return file_->fd(); }

 private:
  explicit TempSpillFile(std::unique_ptr<platform::File> file);

  std::unique_ptr<platform::File> file_;
};

// An opener that creates a TempSpillFile in dir (empty: the temporary directory).
SpillFileOpener TempSpillFileOpener(std::string dir = std::string());

}  // namespace kv::engine
