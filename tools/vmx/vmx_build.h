// vmx build FILE [--key NAME] [--full]: rebuilds the keys of the table FILE
// names (BUILDfile), or one key (BUILDkey), opened for writing and denying
// all others. --full also rebuilds the table's collation from the current
// one (the FULLBUILD option). On a terminal a progress bar on standard error
// follows the build's progress reports.
#pragma once

#include <ostream>
#include <string>

namespace kv::vmx {

struct BuildRequest {
  std::string file;
  std::string key;  // "" for every key
  bool full = false;
};

int RunBuild(const BuildRequest& request, std::ostream& out, std::ostream& err);

}  // namespace kv::vmx
