// The declarations of this system: the demo's States and People files (both
// stored by the Velmarix engine) and the error reporter's log file (written by
// the text-line driver).
//
//   STATES  CREATE|THREAD, 2 bytes:  STA:STATE STRING(2) at 0
//           key STA:STATEKEY on +STA:STATE, OPT NOCASE, unique
//   PEOPLE  CREATE|THREAD, 46 bytes: PEO:SYSID LONG at 0,
//           PEO:SURNAME STRING(20) at 4, PEO:GIVENNAME STRING(20) at 24,
//           PEO:STATE STRING(2) at 44
//           keys PEO:NAMEKEY on +PEO:SURNAME,+PEO:GIVENNAME, DUP OPT NOCASE;
//                PEO:RECORDIDKEY on +PEO:SYSID, DUP OPT NOCASE
//   error log "QVLError.Log", CREATE, 1024 bytes: TXT STRING(1024), no keys
//
// The record descriptors are constant bytes. The driver entries live above
// this library, so each template takes its driver's entry as an argument. A
// template is an OwnedDeclaration; each thread makes its own instance of a
// THREAD file with OwnedDeclaration::CopyForThread(template->file()).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/values/record_descriptor.h"

namespace kv::filesvc {

// STATES.
inline constexpr uint32_t kStatesRecordLength = 2;
inline constexpr uint32_t kStaStateOffset = 0;
inline constexpr uint32_t kStaStateLength = 2;
inline constexpr size_t kStaStateKey = 0;  // position in the key list

// PEOPLE.
inline constexpr uint32_t kPeopleRecordLength = 46;
inline constexpr uint32_t kPeoSysIdOffset = 0;
inline constexpr uint32_t kPeoSurnameOffset = 4;
inline constexpr uint32_t kPeoSurnameLength = 20;
inline constexpr uint32_t kPeoGivenNameOffset = 24;
inline constexpr uint32_t kPeoGivenNameLength = 20;
inline constexpr uint32_t kPeoStateOffset = 44;
inline constexpr uint32_t kPeoStateLength = 2;
inline constexpr size_t kPeoNameKey = 0;
inline constexpr size_t kPeoRecordIdKey = 1;

// The error log.
inline constexpr uint32_t kErrorLogRecordLength = 1024;
inline constexpr uint32_t kErrorLogTxtOffset = 0;
inline constexpr char kErrorLogFileName[] = "QVLError.Log";

// The constant record descriptors.
std::span<const uint8_t> StatesRecordDescriptor();
std::span<const uint8_t> PeopleRecordDescriptor();
std::span<const uint8_t> ErrorLogRecordDescriptor();

// The same layouts as field decls, for building and checking descriptors.
std::vector<FieldDeclaration> StatesFields();
std::vector<FieldDeclaration> PeopleFields();
std::vector<FieldDeclaration> ErrorLogFields();

// Declaration templates bound to a driver entry.
std::unique_ptr<OwnedDeclaration> MakeStatesDeclaration(DriverEntry velmarix);
std::unique_ptr<OwnedDeclaration> MakePeopleDeclaration(DriverEntry velmarix);
std::unique_ptr<OwnedDeclaration> MakeErrorLogDeclaration(DriverEntry text_line);

}  // namespace kv::filesvc
