// vmx: the command-line tool for looking into and checking Velmarix files.
//
// Every subcommand opens its file read-only, denying nothing, and never
// changes it. Exit status: 0 done, 1 problems found (check), 2 error.
#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <string>

#include "tools/vmx/vmx_check.h"
#include "tools/vmx/vmx_info.h"
#include "tools/vmx/vmx_output.h"
#include "tools/vmx/vmx_tables.h"

namespace kv::vmx {
namespace {

using Command = std::function<int(const std::string&, std::ostream&, std::ostream&)>;

// A subcommand taking one FILE, whose result becomes the exit status.
void AddFileCommand(CLI::App& app, const std::string& name, const std::string& description,
                    Command command, std::string& path, int& status) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->add_option("FILE", path, "the Velmarix file")->required();
  sub->callback([command, &path, &status] { status = command(path, std::cout, std::cerr); });
}

int Main(int argc, char** argv) {
  CLI::App app{"vmx: look into and check Velmarix files (read-only)", "vmx"};
  app.require_subcommand(1);
  std::string path;
  int status = kExitOk;
  AddFileCommand(app, "tables", "List the tables of FILE, one a line, in name order", RunTables,
                 path, status);
  AddFileCommand(app, "info", "Show the header, pages per size class and tables of FILE",
                 RunInfo, path, status);
  AddFileCommand(app, "check",
                 "Check FILE: exit 0 when consistent, 1 with one line per problem, "
                 "2 when it cannot be read",
                 RunCheck, path, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitError;
  }
  return status;
}

}  // namespace
}  // namespace kv::vmx

int main(int argc, char** argv) { return kv::vmx::Main(argc, argv); }
