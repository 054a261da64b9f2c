/*
 * Walks the argument list once, splitting transcript options from everything else, and consults
 * the environment only when the walk found none. The caller's args and options are written only
 * after the walk succeeds, so an error return leaves both as they were.
 */
#include "platform/console_options.h"

#include <cstdlib>

namespace kv::platform {

std::string TakeConsoleArguments(std::vector<std::string>& args, ConsoleOptions* options) {
  static constexpr char kOption[] = "--transcript";
  static constexpr char kOptionIs[] = "--transcript=";
  std::vector<std::string> rest;
  std::optional<std::string> transcript;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == kOption) {
      if (i + 1 == args.size() || args[i + 1].empty()) return "--transcript needs a file name";
      transcript = args[++i];
    } else if (args[i].rfind(kOptionIs, 0) == 0) {
      // sizeof counts the terminating NUL, hence the minus one.
      transcript = args[i].substr(sizeof kOptionIs - 1);
      if (transcript->empty()) return "--transcript needs a file name";
    } else {
      rest.push_back(args[i]);
    }
  }
  args = std::move(rest);
  if (!transcript) {
    const char* named = std::getenv("KELVARDO_TRANSCRIPT");
    if (named != nullptr && named[0] != '\0') transcript = named;
  }
  if (transcript) options->transcript_path = *transcript;
  return "";
}

}  // namespace kv::platform
