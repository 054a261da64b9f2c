// DeferredBuild: a build that waits for BUILDevent to run it.
//
// A build asked for while a stepped build is requested (property 29446) is
// not run at once: the driver remembers the operation and its arguments
// here, posts the step message to the active window, and runs the build when
// the window's procedure answers with BUILDevent. One build waits at a time;
// a newer request replaces an older one that has not run.
#pragma once

#include <cstdint>
#include <string>

#include "filesvc/declarations/declarations.h"

namespace kv::engine {

struct DeferredBuild {
  int32_t opcode = 0;                      // 0: no build waits
  filesvc::KeyDeclaration* key = nullptr;  // BUILDkey, BUILDdyn, BUILDdynfilter
  std::string fieldList;                   // BUILDdyn, BUILDdynfilter
  std::string filter;                      // BUILDdynfilter

  bool waiting() const { return opcode != 0; }
};

}  // namespace kv::engine
