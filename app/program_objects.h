// The process-wide objects of kelvardo: the error reporter (the program's
// own, program_error_reporter.h) and the INI store.
//
// Both exist before the main code runs and are shared by every thread; each
// guards itself with its own critical section. They are destroyed after the
// main code and the first thread's close-down have run, the INI store first,
// then the error reporter. The data file templates are program data, made on
// first use and bound to the Velmarix driver: every thread works on its own
// copy of each (the THREAD attribute).
#pragma once

#include "filesvc/declarations/owned_declaration.h"
#include "framework/error_reporter.h"
#include "framework/ini_store.h"

namespace kv::app {

framework::ErrorReporter& Reporter();
framework::IniStore& Ini();

// Binds the templates to the PostgreSQL driver instead of Velmarix; called
// before their first use (kelvardo --database).
void StoreFilesInDatabase();

// The declaration templates of the two data files.
filesvc::OwnedDeclaration& StatesTemplate();
filesvc::OwnedDeclaration& PeopleTemplate();

// The settings file of window positions, in the current directory.
inline constexpr char kIniFileName[] = "kelvardo.INI";

}  // namespace kv::app
