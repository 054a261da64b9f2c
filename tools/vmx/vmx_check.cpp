// vmx check: the storage check first; the tables are checked only on a
// sound tree, since a damaged one cannot be walked reliably.
#include "tools/vmx/vmx_check.h"

#include "engine/integrity_checker.h"
#include "tools/vmx/record_scan.h"
#include "tools/vmx/table_checks.h"
#include "tools/vmx/vmx_file.h"
#include "tools/vmx/vmx_output.h"

namespace kv::vmx {
namespace {

std::vector<std::string> TableProblems(engine::PhysicalFile& file) {
  ScanResult result = ScanRecords(file);
  if (const auto* error = std::get_if<VmxError>(&result)) {
    return {"records: reading failed with fault " + error->file_error_code};
  }
  return CheckTables(std::get<RecordScan>(result));
}

}  // namespace

int RunCheck(const std::string& path, std::ostream& out, std::ostream& err) {
  OpenedFile opened = OpenForLooking(path);
  if (!opened.file) return ReportError(opened.error, err);
  const engine::IntegrityReport report = engine::CheckIntegrity(*opened.file);
  std::vector<std::string> problems = report.problems;
  if (report.ok()) problems = TableProblems(*opened.file);
  for (const std::string& p : problems) out << p << '\n';
  return problems.empty() ? kExitOk : kExitProblems;
}

}  // namespace kv::vmx
