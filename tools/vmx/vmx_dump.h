// vmx dump FILE [--key NAME] [--reverse] [--format csv|json]: every record of
// the table FILE names, in record-number order or in the order of a key
// (named by its label or external name, case ignored), backwards with
// --reverse. The record is declared from the table's stored definition, so
// any table can be dumped.
//
// CSV: a header row of the column names (vmx_table.h ColumnsOf), then one
// row per record, values as field_text.h writes them. JSON: an array with
// one object per record, members in column order; integers and reals as
// JSON numbers, everything else as texts.
#pragma once

#include <ostream>
#include <string>

namespace kv::vmx {

struct DumpRequest {
  std::string file;
  std::string key;  // "" for record-number order
  bool reverse = false;
  std::string format = "csv";
};

int RunDump(const DumpRequest& request, std::ostream& out, std::ostream& err);

}  // namespace kv::vmx
