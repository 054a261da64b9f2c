// Reading a whole input file (a schema, a CSV file) for vmx.
//
// Whatever the path names, the answer is the file's bytes or a sentence that
// says why there are none ("is a folder, not a file", "cannot be read:
// Permission denied"); reading never throws and never ends the program.
#pragma once

#include <optional>
#include <string>

namespace kv::vmx {

// The bytes of the regular file (or pipe, or terminal) at `path`; nullopt
// with *why set to the reason, to be shown after the path.
std::optional<std::string> ReadInputFile(const std::string& path, std::string* why);

// The same for an already open descriptor (standard input), read to its end.
std::optional<std::string> ReadInputDescriptor(int fd, std::string* why);

}  // namespace kv::vmx
