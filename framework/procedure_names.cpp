/*
 * Keeps procedure names in one list, newest last, and searches it backwards for a thread's latest
 * record.
 */
#include "framework/procedure_names.h"

#include "framework/error_status.h"

namespace kv::framework {

void ProcedureNames::Enter(int32_t thread, std::string_view name) {
  records_.push_back({thread, InternedString(WithoutTrailingBlanks(name))});
}

void ProcedureNames::Leave(int32_t thread) {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->thread != thread) continue;
    // An empty newest name stops the removal, and older records stay too. std::next(it).base() is
    // the forward iterator to the record found.
    if (!it->name.empty()) records_.erase(std::next(it).base());
    return;
  }
}

InternedString ProcedureNames::Current(int32_t thread) const {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->thread == thread) return it->name;
  }
  return InternedString();
}

}  // namespace kv::framework
