// Scratch directories for the file stores, and the file system they are on.
#include "bench/core/scratch_dir.h"

#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace kv::bench {

// Creates one uniquely named directory, hands out numbered subdirectories inside it and deletes
// the whole tree on destruction. mkdtemp rewrites the XXXXXX in place, hence the writable,
// zero-terminated copy of the pattern. If it fails the constructor throws, and no destructor runs.
ScratchDir::ScratchDir(const std::string& parent) {
  std::string pattern = parent + "/kv_core_bench_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory under " + parent);
  }
  path_ = name.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Fresh(const std::string& tag) {
  // The counter is shared by all tags and never reset, so tags a, b, a give a_0, b_1, a_2.
  const std::string dir = path_ + "/" + tag + "_" + std::to_string(next_++);
  std::filesystem::create_directory(dir);
  return dir;
}

void ScratchDir::Remove(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

std::string ScratchDir::FileSystemType(const std::string& path) {
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) != 0) return "unknown";
  // The cast makes the comparison unsigned whatever integer type f_type has on the platform.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x01021994: return "tmpfs (no real flush)";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    default: {
      char hex[32];
      snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(fs.f_type));
      return hex;
    }
  }
}

}  // namespace kv::bench
