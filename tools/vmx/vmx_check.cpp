// vmx check: the engine's full check (engine/check/table_checker.h) of a file
// opened for looking; one line per problem, then one per warning ("warning:
// ", a sign of damage that reading does not mind) and per note ("note: ", a
// sound state worth saying, such as a pending area recovery will discard).
// The exit status is 1 only for problems.
#include "tools/vmx/vmx_check.h"

#include "engine/check/table_checker.h"
#include "tools/vmx/vmx_file.h"
#include "tools/vmx/vmx_output.h"

namespace kv::vmx {

int RunCheck(const std::string& path, std::ostream& out, std::ostream& err) {
  OpenedFile opened = OpenForLooking(path);
  if (!opened.file) return ReportError(opened.error, err);
  const engine::FileCheckReport report = engine::CheckFile(*opened.file);
  for (const std::string& p : report.problems) out << p << '\n';
  for (const std::string& w : report.warnings) out << "warning: " << w << '\n';
  for (const std::string& n : report.notes) out << "note: " << n << '\n';
  return report.ok() ? kExitOk : kExitProblems;
}

}  // namespace kv::vmx
