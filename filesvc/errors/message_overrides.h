// MessageOverrides: process-wide replacement texts for error codes.
//
// Filled once at start-up from the environment file's MRVMSG entries (and the
// button captions of MRVBUTTON, stored at 32512 upward). When an override
// exists for a code, every later message lookup for that code uses it instead
// of the built-in text. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::filesvc {

class MessageOverrides {
 public:
  // Stores (or replaces) the text for a code number, cut to 255 characters.
  static void Set(int32_t code, std::string_view text);
  // The override for a code, if one was set.
  static std::optional<std::string> Find(int32_t code);
  // Removes every override (used by tests and by a reset of the runtime).
  static void Clear();
};

}  // namespace kv::filesvc
