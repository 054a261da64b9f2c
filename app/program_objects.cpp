#include "app/program_objects.h"

#include "app/program_error_reporter.h"
#include "engine/driver/velmarix_driver.h"
#include "filesvc/declarations/system_declarations.h"

namespace kv::app {

namespace {

// Declared in this order so that the INI store is destroyed before the error
// reporter.
ProgramErrorReporter g_reporter;
framework::IniStore g_ini;

}  // namespace

framework::ErrorReporter& Reporter() { return g_reporter; }
framework::IniStore& Ini() { return g_ini; }

filesvc::OwnedDeclaration& StatesTemplate() {
  static const std::unique_ptr<filesvc::OwnedDeclaration> states =
      filesvc::MakeStatesDeclaration(engine::VelmarixDriverEntry);
  return *states;
}

filesvc::OwnedDeclaration& PeopleTemplate() {
  static const std::unique_ptr<filesvc::OwnedDeclaration> people =
      filesvc::MakePeopleDeclaration(engine::VelmarixDriverEntry);
  return *people;
}

}  // namespace kv::app
