// Opening a Velmarix file for looking at it: read-only, deny none.
//
// The file is never recovered or changed: in read mode the page store reads
// an unfinished commit through its pending area and leaves the file as it is.
#pragma once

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
};

OpenedFile OpenForLooking(const std::string& path);

// The header as it stands at offset 0 of the file (the one that names a
// pending area), or nullopt when it cannot be read.
std::optional<engine::FileHeader> DiskHeader(engine::PhysicalFile& file);

}  // namespace kv::vmx
