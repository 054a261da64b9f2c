// vmx create: a run-time declaration with CREATE, and the driver's CREATE.
#include "tools/vmx/vmx_create.h"

#include "filesvc/errors/error_codes.h"
#include "filesvc/operations/file_operation.h"
#include "tools/vmx/runtime_declaration.h"
#include "tools/vmx/vmx_mismatch.h"
#include "tools/vmx/vmx_output.h"
#include "tools/vmx/vmx_table.h"

namespace kv::vmx {
namespace {

// Adds a plain s for every count but one, zero included: Count(1, "key") gives "1 key" and
// Count(0, "memo") gives "0 memos".
std::string Count(size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

// Reads the schema, looks the table up and builds the declaration before it calls the driver, so a
// bad schema, a failed lookup or an existing table without --replace returns before Create runs.
int RunCreate(const CreateRequest& request, std::ostream& out, std::ostream& err) {
  std::string problem;
  const std::optional<Schema> schema = ReadSchemaFile(request.schema, &problem);
  if (!schema) return ReportUsage(problem, err);
  const TableLookup lookup = LookUpTable(request.file);
  if (lookup.error) return ReportError(*lookup.error, err);
  if (lookup.definition && !request.replace) {
    return ReportUsage("the table " + lookup.table + " exists in " + lookup.path +
                           "; --replace replaces it, dropping its records",
                       err);
  }
  auto declaration = RuntimeDeclaration::Make(*schema, request.file, true, &problem);
  if (!declaration) return ReportUsage(request.schema + ": " + problem, err);
  filesvc::Create(declaration->file());
  // Create's outcome is taken from DriverError, so the check comes straight after the call.
  if (auto error = DriverError()) {
    error->explanation = ExplainDeclarationError(*error, *schema, std::nullopt);
    return ReportError(*error, err);
  }
  // lookup was taken before Create, so its definition still tells whether a table stood here and
  // picks the verb.
  out << (lookup.definition ? "replaced" : "created") << " table " << lookup.table << " in "
      << lookup.path << ": " << Count(schema->fields.size(), "field") << ", "
      << Count(schema->keys.size(), "key") << ", " << Count(schema->memos.size(), "memo") << '\n';
  return kExitOk;
}

}  // namespace kv::vmx
