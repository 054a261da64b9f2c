// vmx: the command-line tool for looking into and repairing Velmarix files.
//
// tables, info and check open their file read-only, denying nothing, and
// never change it. create, import and build change the table FILE names,
// through the Velmarix driver; dump reads it through the driver. Exit
// status: 0 done, 1 problems found (check) or rows refused (import), 2 error.
#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <string>

#include "engine/table/table_definition.h"
#include "tools/vmx/vmx_build.h"
#include "tools/vmx/vmx_check.h"
#include "tools/vmx/vmx_create.h"
#include "tools/vmx/vmx_dump.h"
#include "tools/vmx/vmx_import.h"
#include "tools/vmx/vmx_info.h"
#include "tools/vmx/vmx_output.h"
#include "tools/vmx/vmx_tables.h"

namespace kv::vmx {
namespace {

using Command = std::function<int(const std::string&, std::ostream&, std::ostream&)>;

// The version of vmx; it changes with what vmx shows or accepts.
constexpr char kVersion[] = "1.1";

// Shows the newest table definition version the engine reads beside the tool's own version; the
// limit comes from the engine constant, so the two cannot drift apart.
std::string VersionText() {
  return std::string("vmx ") + kVersion + " (reads table definitions up to version " +
         std::to_string(engine::kDefinitionVersionLimit) + ")";
}

constexpr char kFileHelp[] =
    "the Velmarix file; FILE\\!TABLE names one of its tables (UNNAMED without), and "
    ".VMX is added to a name without an extension";

// A subcommand taking one FILE, whose result becomes the exit status.
void AddFileCommand(CLI::App& app, const std::string& name, const std::string& description,
                    Command command, std::string& path, int& status) {
  // The subcommand belongs to app, so the pointer stays valid after this function returns.
  CLI::App* sub = app.add_subcommand(name, description);
  sub->add_option("FILE", path, "the Velmarix file (.VMX is added to a name without an extension)")
      ->required();
  // The callback runs later, during parsing, so command is captured by value: the parameter is
  // gone by then. path and status are captured by reference and must outlive the parse; Main owns
  // both.
  sub->callback([command, &path, &status] { status = command(path, std::cout, std::cerr); });
}

// One request per command that takes options. CLI11 writes the parsed values straight into these
// members, so the object must stay in place from registration until parsing ends.
struct Requests {
  CreateRequest create;
  ImportRequest import;
  DumpRequest dump;
  BuildRequest build;
};

void AddCreate(CLI::App& app, Requests& r, int& status) {
  CLI::App* sub = app.add_subcommand(
      "create",
      "Create the table FILE names from a JSON schema of its fields, keys and memos "
      "(see docs/vmx.md for the schema)");
  sub->add_option("FILE", r.create.file, kFileHelp)->required();
  sub->add_option("--schema", r.create.schema, "the JSON schema file")->required();
  sub->add_flag("--replace", r.create.replace,
                "create the table anew even when it exists, dropping its records");
  // By the time this runs the options are already stored in r.create. Capturing r by value would
  // copy the request while it was still empty.
  sub->callback([&r, &status] { status = RunCreate(r.create, std::cout, std::cerr); });
}

void AddImport(CLI::App& app, Requests& r, int& status) {
  CLI::App* sub = app.add_subcommand(
      "import",
      "Add one record per CSV row (a header row names the columns, values as dump writes "
      "them); a refused row is reported as 'row N: error CODE: TEXT' and exit status is 1");
  sub->add_option("FILE", r.import.file, kFileHelp)->required();
  sub->add_option("--schema", r.import.schema, "the JSON schema the table was created with")
      ->required();
  // Not required: without the option the request keeps its initial value, so the default named in
  // the help text has to be set in ImportRequest.
  sub->add_option("--csv", r.import.csv, "the CSV file, '-' for standard input (the default)");
  sub->add_flag("--append", r.import.append,
                "add with APPEND: no key entries are made (run vmx build afterwards)");
  sub->add_flag("--stream", r.import.stream,
                "defer commits over the run of additions instead of committing each one");
  // The one command here that is also handed standard input, for a CSV that comes from a pipe.
  sub->callback([&r, &status] { status = RunImport(r.import, std::cin, std::cout, std::cerr); });
}

void AddDump(CLI::App& app, Requests& r, int& status) {
  CLI::App* sub = app.add_subcommand(
      "dump", "Print every record of the table FILE names, in record-number or key order");
  sub->add_option("FILE", r.dump.file, kFileHelp)->required();
  sub->add_option("--key", r.dump.key, "print in the order of this key (label or name)");
  sub->add_flag("--reverse", r.dump.reverse, "print backwards");
  // Another format name fails the check as a parse error, so RunDump does not start.
  sub->add_option("--format", r.dump.format, "csv (the default, with a header row) or json")
      ->check(CLI::IsMember({"csv", "json"}));
  sub->callback([&r, &status] { status = RunDump(r.dump, std::cout, std::cerr); });
}

void AddBuild(CLI::App& app, Requests& r, int& status) {
  CLI::App* sub = app.add_subcommand(
      "build", "Rebuild the keys of the table FILE names (a progress bar on a terminal)");
  sub->add_option("FILE", r.build.file, kFileHelp)->required();
  sub->add_option("--key", r.build.key, "rebuild only this key (label or name)");
  // Independent of --key as far as parsing goes: both may be given together, and RunBuild receives
  // the two values as they are.
  sub->add_flag("--full", r.build.full,
                "also take the current collation for the table (FULLBUILD)");
  sub->callback([&r, &status] { status = RunBuild(r.build, std::cout, std::cerr); });
}

int Main(int argc, char** argv) {
  CLI::App app{"vmx: look into, check and repair Velmarix files", "vmx"};
  app.set_version_flag("--version", VersionText(), "print the version of vmx and exit");
  // Exactly one subcommand must be given, so a bare vmx is a parse error. It also lets tables,
  // info and check share the single path variable.
  app.require_subcommand(1);
  std::string path;
  Requests requests;
  // Holds the result of whichever command runs; each callback overwrites it.
  int status = kExitOk;
  AddFileCommand(app, "tables", "List the tables of FILE, one a line, in name order", RunTables,
                 path, status);
  AddFileCommand(app, "info", "Show the header, pages per size class and tables of FILE",
                 RunInfo, path, status);
  AddFileCommand(app, "check",
                 "Check FILE: exit 0 when consistent, 1 with one line per problem, "
                 "2 when it cannot be read",
                 RunCheck, path, status);
  AddCreate(app, requests, status);
  AddImport(app, requests, status);
  AddDump(app, requests, status);
  AddBuild(app, requests, status);
  try {
    // Commands run inside this call, through their callbacks, so everything they refer to must be
    // set up before it.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive here as exceptions. exit prints the text or the error
    // message and returns 0 for those two; the library's various nonzero codes are folded into
    // kExitError, so that a usage mistake is not mistaken for the status of refused rows or
    // problems found.
    return app.exit(e) == 0 ? kExitOk : kExitError;
  }
  return status;
}

}  // namespace
}  // namespace kv::vmx

int main(int argc, char** argv) { return kv::vmx::Main(argc, argv); }
