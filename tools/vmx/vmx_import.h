// vmx import FILE --schema SCHEMA.json [--csv PATH|-] [--append] [--stream]:
// adds one record per CSV row to the table FILE names.
//
// The first row names the columns (as vmx dump writes them, any order; a
// column left out gets the field's blank value). Every row is read and
// checked before the file is touched: a row that cannot be read stops the
// import with a message naming its line and field, and nothing is added.
// Then each row is added with ADD (APPEND with --append: no key entries,
// a later build makes them), each committed on its own unless --stream. A
// row the driver refuses is reported on standard error as
// "row N: error CODE: TEXT" (N counts the data rows from 1). A duplicate of
// a unique key is named with the key and the value it repeats: "row N:
// duplicate in key NAME: VALUE (error 40: ...)", and the import goes on; any
// other error (a failed commit) stops it with how many rows are in the file
// and the row to resume from (import_commits.h). A row counts as added only
// once it is committed. The exit status is then 1. On a terminal a progress
// bar on standard error counts the rows added of the rows read; a terminal on
// standard input is told that vmx reads it.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace kv::vmx {

struct ImportRequest {
  std::string file;
  std::string schema;
  std::string csv = "-";  // "-": standard input
  bool append = false;
  bool stream = false;
};

int RunImport(const ImportRequest& request, std::istream& in, std::ostream& out,
              std::ostream& err);

}  // namespace kv::vmx
