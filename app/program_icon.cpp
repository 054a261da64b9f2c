#include "app/program_icon.h"

#include <cstddef>

#include "platform/program_icon.h"

namespace kv::app {

// Generated at build time from app/icons/kelvardo.png (embed_file.cmake).
extern const unsigned char kProgramIconBytes[];
extern const size_t kProgramIconSize;

std::string_view ProgramIconPng() {
  return std::string_view(reinterpret_cast<const char*>(kProgramIconBytes), kProgramIconSize);
}

void InstallProgramIcon() { platform::SetProgramIcon(ProgramIconPng()); }

}  // namespace kv::app
