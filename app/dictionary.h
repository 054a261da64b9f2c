// The data dictionary of kelvardo: the handlers of the two data files, States
// and People, on each thread, and the record fields the commands set.
//
// Every thread has its own four handlers: a file handler and a relation
// handler for each file. Each handler has two cells in the thread's data: an
// owning cell, set when the object is made and cleared when it is disposed,
// and a working reference through which the program reaches it. A file
// handler's working reference is set by its own Init and cleared by its Kill;
// a relation handler's is copied from its owning cell by InitDictionary and
// cleared by its Kill. Code running between a handler's kill and its disposal
// therefore finds the working reference empty.
//
// The file handlers are set up in two stages: Init (run by InitDictionary)
// binds the thread's record buffer, the handler's file name ("States",
// "People"), the error reporter and the thread's file; the first Use binds
// the file (InitFile, which takes the file's declared name, "STATES" or
// "PEOPLE", as the name messages show), lets a missing file be created, sets
// the lock-recovery time and declares the keys with their descriptions ("by
// State"; "by Name", "by Record ID" numbered automatically). No relations are declared: the two
// files are independent, so a person's state code need not be in States.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/file_handler.h"
#include "framework/relation_handler.h"

namespace kv::app {

// The file handlers of the dictionary, one class per file.
class StatesFileManager final : public framework::FileHandler {
 public:
  void Init() override;
  void Kill() override;
  uint8_t Use(uint8_t use_type) override;
};

class PeopleFileManager final : public framework::FileHandler {
 public:
  void Init() override;
  void Kill() override;
  uint8_t Use(uint8_t use_type) override;
};

// The relation handlers: Kill also kills and disposes of the file handler.
class StatesRelationManager final : public framework::RelationHandler {
 public:
  // The file handler's Init, then the relation handler's with transactions.
  void Init();
  void Kill() override;
};

class PeopleRelationManager final : public framework::RelationHandler {
 public:
  void Init();
  void Kill() override;
};

// The thread's handler cells (see above).
struct DictionaryCells {
  std::unique_ptr<PeopleFileManager> PeopleFileOwner;
  PeopleFileManager* PeopleFileHandler = nullptr;
  std::unique_ptr<PeopleRelationManager> PeopleRelationOwner;
  PeopleRelationManager* PeopleRelationHandler = nullptr;
  std::unique_ptr<StatesFileManager> StatesFileOwner;
  StatesFileManager* StatesFileHandler = nullptr;
  std::unique_ptr<StatesRelationManager> StatesRelationOwner;
  StatesRelationManager* StatesRelationHandler = nullptr;
};

// Creates and initialises the calling thread's four handlers.
void InitDictionary();
// Kills and releases them (nothing when there are none).
void KillDictionary();

// The calling thread's handlers, through their working references. Only
// valid while the thread's dictionary is up.
framework::FileHandler& StatesFileHandler();
framework::FileHandler& PeopleFileHandler();
framework::RelationHandler& StatesRelationHandler();
framework::RelationHandler& PeopleRelationHandler();

// The calling thread's record buffers.
void SetStateCode(std::string_view code);
void SetPeopleRecord(int32_t sysid, std::string_view surname, std::string_view given_name,
                     std::string_view state);

// The argument of a relation handler's Open and Close for a call from
// application code (not a nested one from another relation handler).
inline constexpr uint8_t kNotNested = 0;

// The key descriptions given to the file handlers.
inline constexpr char kStateKeyDescription[] = "by State";
inline constexpr char kNameKeyDescription[] = "by Name";
inline constexpr char kRecordIdKeyDescription[] = "by Record ID";

}  // namespace kv::app
