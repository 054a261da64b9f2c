/*
 * Builds and tears down the calling thread's handlers for the two data files and fills its record
 * buffers. InitDictionary makes the four objects and runs each relation handler's Init, which runs
 * its file handler's Init; key declarations wait for the first Use. KillDictionary kills each
 * relation handler, which in turn kills and frees its file handler. The cells come from Thread(),
 * so a thread reaches and kills only its own handlers.
 */
#include "app/dictionary.h"

#include <algorithm>
#include <cstring>

#include "app/program_objects.h"
#include "app/thread_data.h"
#include "filesvc/declarations/system_declarations.h"

namespace kv::app {

namespace {

// Relation handlers of the dictionary frame their writes in transactions.
constexpr uint8_t kUseLogout = 1;
// Opening finds the file locked: how long the driver tries to recover.
constexpr int16_t kLockRecover = 10;
// PEO:RECORDIDKEY numbers its first (only) component itself.
constexpr uint8_t kAutoNumberedComponent = 1;

DictionaryCells& Cells() { return Thread().handlers; }

// Writes a fixed-width field without a terminator: spaces over the whole width, then as much of
// the text as fits. With width 2, "N" is stored as "N" and one space, "NYC" as "NY", and an empty
// text leaves the field blank.
void PutText(uint8_t* record, uint32_t offset, uint32_t width, std::string_view text) {
  std::fill_n(record + offset, width, static_cast<uint8_t>(' '));
  std::memcpy(record + offset, text.data(), std::min<size_t>(width, text.size()));
}

// The second stage of a file handler's set-up, on its first Use.
void BindOnFirstUse(framework::FileHandler& handler) {
  handler.INUSEFILE = 1;
  handler.InitFile(*handler.FILE, *handler.ERRORS);
  handler.CREATE = 1;
  handler.LOCKRECOVER = kLockRecover;
}

}  // namespace

// ---- File handlers ---------------------------------------------------------

void StatesFileManager::Init() {
  ThreadData& thread = Thread();
  INITIALIZED = 0;
  BUFFER = framework::RecordGroup{thread.States->recordBuffer,
                                  filesvc::StatesRecordDescriptor().data(),
                                  filesvc::kStatesRecordLength};
  FILENAMEVALUE = "States";
  SetReporter(Reporter());
  FILE = thread.States;
  FileHandler::Init();
  thread.handlers.StatesFileHandler = this;
}

void StatesFileManager::Kill() {
  FileHandler::Kill();
  Cells().StatesFileHandler = nullptr;
}

uint8_t StatesFileManager::Use(uint8_t use_type) {
  // Any other use type first calls this method again with kUseInitialize, one level deep, because
  // the inner call skips this line. The inner call does the set-up while INITIALIZED is 0; the
  // outer call then skips that block and hands its own use type to the base class.
  if (use_type != framework::kUseInitialize) Use(framework::kUseInitialize);
  if (use_type == framework::kUseInitialize && INITIALIZED == 0) {
    BindOnFirstUse(*this);
    DeclareKey(*FILE->keys[filesvc::kStaStateKey], kStateKeyDescription, 0);
  }
  return FileHandler::Use(use_type);
}

void PeopleFileManager::Init() {
  ThreadData& thread = Thread();
  INITIALIZED = 0;
  BUFFER = framework::RecordGroup{thread.People->recordBuffer,
                                  filesvc::PeopleRecordDescriptor().data(),
                                  filesvc::kPeopleRecordLength};
  FILENAMEVALUE = "People";
  SetReporter(Reporter());
  FILE = thread.People;
  FileHandler::Init();
  thread.handlers.PeopleFileHandler = this;
}

void PeopleFileManager::Kill() {
  FileHandler::Kill();
  Cells().PeopleFileHandler = nullptr;
}

uint8_t PeopleFileManager::Use(uint8_t use_type) {
  if (use_type != framework::kUseInitialize) Use(framework::kUseInitialize);
  if (use_type == framework::kUseInitialize && INITIALIZED == 0) {
    BindOnFirstUse(*this);
    DeclareKey(*FILE->keys[filesvc::kPeoNameKey], kNameKeyDescription, 0);
    DeclareKey(*FILE->keys[filesvc::kPeoRecordIdKey], kRecordIdKeyDescription,
               kAutoNumberedComponent);
  }
  return FileHandler::Use(use_type);
}

// ---- Relation handlers -----------------------------------------------------

void StatesRelationManager::Init() {
  StatesFileManager& file = *Cells().StatesFileOwner;
  file.Init();
  RelationHandler::Init(file, kUseLogout);
}

void StatesRelationManager::Kill() {
  DictionaryCells& cells = Cells();
  // The file handler is killed first but freed last: RelationHandler::Init was given a reference
  // to it, so the object must still exist while RelationHandler::Kill runs.
  if (cells.StatesFileOwner) cells.StatesFileOwner->Kill();
  RelationHandler::Kill();
  cells.StatesRelationHandler = nullptr;
  cells.StatesFileOwner.reset();
}

void PeopleRelationManager::Init() {
  PeopleFileManager& file = *Cells().PeopleFileOwner;
  file.Init();
  RelationHandler::Init(file, kUseLogout);
}

void PeopleRelationManager::Kill() {
  DictionaryCells& cells = Cells();
  if (cells.PeopleFileOwner) cells.PeopleFileOwner->Kill();
  RelationHandler::Kill();
  cells.PeopleRelationHandler = nullptr;
  cells.PeopleFileOwner.reset();
}

// ---- The dictionary --------------------------------------------------------

void InitDictionary() {
  DictionaryCells& cells = Cells();
  // Makes a repeated call on the same thread do nothing, as new objects would replace handlers
  // that may be in use.
  if (cells.PeopleRelationOwner || cells.StatesRelationOwner) return;
  cells.PeopleFileOwner = std::make_unique<PeopleFileManager>();
  cells.PeopleRelationOwner = std::make_unique<PeopleRelationManager>();
  cells.StatesFileOwner = std::make_unique<StatesFileManager>();
  cells.StatesRelationOwner = std::make_unique<StatesRelationManager>();
  cells.PeopleRelationHandler = cells.PeopleRelationOwner.get();
  cells.StatesRelationHandler = cells.StatesRelationOwner.get();
  // Init dereferences the file owner cell, so the file handlers have to be made before this point.
  cells.PeopleRelationOwner->Init();
  cells.StatesRelationOwner->Init();
}

void KillDictionary() {
  DictionaryCells& cells = Cells();
  if (cells.PeopleRelationOwner) {
    // Kill runs on the live object, so it comes before the reset. The emptied cell makes a second
    // KillDictionary do nothing and lets InitDictionary build again.
    cells.PeopleRelationOwner->Kill();
    cells.PeopleRelationOwner.reset();
  }
  if (cells.StatesRelationOwner) {
    cells.StatesRelationOwner->Kill();
    cells.StatesRelationOwner.reset();
  }
}

framework::FileHandler& StatesFileHandler() { return *Cells().StatesFileHandler; }
framework::FileHandler& PeopleFileHandler() { return *Cells().PeopleFileHandler; }
framework::RelationHandler& StatesRelationHandler() { return *Cells().StatesRelationHandler; }
framework::RelationHandler& PeopleRelationHandler() { return *Cells().PeopleRelationHandler; }

void SetStateCode(std::string_view code) {
  PutText(Thread().States->recordBuffer, filesvc::kStaStateOffset, filesvc::kStaStateLength, code);
}

// Changes only the buffer, and all four fields of it; storing the record is a separate step.
void SetPeopleRecord(int32_t sysid, std::string_view surname, std::string_view given_name,
                     std::string_view state) {
  uint8_t* const record = Thread().People->recordBuffer;
  // Copied as bytes in the machine's own order, since the field's place in the buffer need not be
  // aligned for int32_t.
  std::memcpy(record + filesvc::kPeoSysIdOffset, &sysid, sizeof sysid);
  PutText(record, filesvc::kPeoSurnameOffset, filesvc::kPeoSurnameLength, surname);
  PutText(record, filesvc::kPeoGivenNameOffset, filesvc::kPeoGivenNameLength, given_name);
  PutText(record, filesvc::kPeoStateOffset, filesvc::kPeoStateLength, state);
}

}  // namespace kv::app
