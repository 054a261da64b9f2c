/*
 * Owns the process-wide reporter and INI store, and builds the two file templates on request. Each
 * template takes its driver from g_database once, when it is built, so a later
 * StoreFilesInDatabase would leave it on the old driver.
 */
#include "app/program_objects.h"

#include "app/program_error_reporter.h"
#include "engine/driver/velmarix_driver.h"
#include "filesvc/declarations/system_declarations.h"
#include "pgdriver/postgres_driver.h"

namespace kv::app {

namespace {

// Declared in this order so that the INI store is destroyed before the error
// reporter.
ProgramErrorReporter g_reporter;
framework::IniStore g_ini;

}  // namespace

framework::ErrorReporter& Reporter() { return g_reporter; }
framework::IniStore& Ini() { return g_ini; }

namespace {
bool g_database = false;
filesvc::DriverEntry DataDriver() {
  return g_database ? pgdriver::PostgresDriverEntry : engine::VelmarixDriverEntry;
}
}  // namespace

void StoreFilesInDatabase() { g_database = true; }

filesvc::OwnedDeclaration& StatesTemplate() {
  // Built once, even when several threads make the first call together; later calls return the
  // same object.
  static const std::unique_ptr<filesvc::OwnedDeclaration> states =
      filesvc::MakeStatesDeclaration(DataDriver());
  return *states;
}

filesvc::OwnedDeclaration& PeopleTemplate() {
  static const std::unique_ptr<filesvc::OwnedDeclaration> people =
      filesvc::MakePeopleDeclaration(DataDriver());
  return *people;
}

}  // namespace kv::app
