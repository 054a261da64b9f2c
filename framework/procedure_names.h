// ProcedureNames: the procedure-name stack of all threads.
//
// One list holds the records of every thread, each tagged with its thread's
// number; a thread sees and removes only its own records, so one thread's
// procedures never hide or drop another's. The list is not locked: the error
// reporter guards it with its critical section.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/interned_string.h"

namespace kv::framework {

struct ProcedureNameRecord {
  int32_t thread = 0;
  InternedString name;
};

class ProcedureNames {
 public:
  // Appends a record of `thread` with the name without trailing blanks.
  void Enter(int32_t thread, std::string_view name);
  // Removes the thread's most recent record, if it has one whose name is not
  // empty.
  void Leave(int32_t thread);
  // The name of the thread's most recent record, "" when it has none.
  InternedString Current(int32_t thread) const;

  size_t size() const { return records_.size(); }

 private:
  std::vector<ProcedureNameRecord> records_;
};

}  // namespace kv::framework
