#include "app/help_text.h"

#include <cstddef>

#include "platform/program_help.h"

namespace kv::app {

// Generated at build time from docs/kelvardo-help.md (embed_file.cmake).
extern const unsigned char kHelpTextBytes[];
extern const size_t kHelpTextSize;

std::string_view HelpText() {
  return std::string_view(reinterpret_cast<const char*>(kHelpTextBytes), kHelpTextSize);
}

void InstallHelpText() { platform::SetProgramHelp(HelpText()); }

}  // namespace kv::app
