// Opening a Velmarix file for looking at it: read-only, deny none.
//
// The file is never recovered or changed: in read mode the page store reads
// an unfinished commit through its pending area and leaves the file as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/store/file_header.h"
#include "engine/store/physical_file.h"
#include "tools/vmx/vmx_error.h"

namespace kv::vmx {

// Read access (0) with deny none.
inline constexpr uint32_t kLookOpenMode = engine::kShareDenyNone;

struct OpenedFile {
  std::unique_ptr<engine::PhysicalFile> file;  // null on error
  VmxError error;
  std::string path;                        // the completed name
  uint64_t size = 0;                       // bytes of the file when opened
  // Set to be told the bytes read from the file so far after each read.
  std::shared_ptr<std::function<void(uint64_t)>> on_read;
};

// `name` is completed as the driver completes it (".VMX" added to a name
// without an extension, a relative name made absolute); an error's note
// names the path tried.
// A name that names a table ("FILE\!TABLE") is refused with error 45 and a
// note: the commands that look at a file take the file alone.
OpenedFile OpenForLooking(const std::string& name);

// The path the driver opens for `name` (45 when the name is not usable).
struct CompletedName {
  std::string path;
  int32_t error = 0;
};
CompletedName CompleteVmxName(const std::string& name);

// The header as it stands at offset 0 of the file (the one that names a
// pending area), or nullopt when it cannot be read.
std::optional<engine::FileHeader> DiskHeader(engine::PhysicalFile& file);

}  // namespace kv::vmx
