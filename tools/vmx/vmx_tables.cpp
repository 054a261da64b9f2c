// vmx tables: lists the name records of a file.
#include "tools/vmx/vmx_tables.h"

#include "engine/table/table_scan.h"
#include "tools/vmx/vmx_file.h"
#include "tools/vmx/vmx_output.h"

namespace kv::vmx {

int RunTables(const std::string& path, std::ostream& out, std::ostream& err) {
  OpenedFile opened = OpenForLooking(path);
  if (!opened.file) return ReportError(opened.error, err);
  const engine::TableScan scan = engine::ScanTables(*opened.file);
  if (scan.fault != 0) return ReportError(FaultError(scan.fault), err);
  // The scan's map is in byte order of the names, which is name order.
  for (const auto& [name, numbers] : scan.names) out << name << '\n';
  return kExitOk;
}

}  // namespace kv::vmx
