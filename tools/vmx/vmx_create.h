// vmx create FILE --schema SCHEMA.json [--replace]: creates the table FILE
// names, with the record, keys and memos of the schema. A table of that name
// that exists already is kept (refused, exit 2) unless --replace is given, since
// creating it again drops every record it holds.
#pragma once

#include <ostream>
#include <string>

namespace kv::vmx {

struct CreateRequest {
  std::string file;
  std::string schema;
  bool replace = false;
};

int RunCreate(const CreateRequest& request, std::ostream& out, std::ostream& err);

}  // namespace kv::vmx
