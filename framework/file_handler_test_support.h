// Helpers for the file and relation handler tests: a scratch directory that
// is the current directory, an error reporter that shows fatal messages
// without ending the test program, the console back end answering the boxes
// by a script, handlers set up the way the data dictionary sets up the
// demo's, and small Velmarix declarations for relation trees. Included by
// *_test.cpp files only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/operations/operation_parameters.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/system_declarations.h"
#include "framework/error_reporter.h"
#include "framework/file_handler.h"
#include "platform/console_backend.h"
#include "platform/test_fixtures.h"
#include "platform/transcript_test_support.h"
#include "platform/scratch_dir_test.h"
#include "textdriver/ascii_driver.h"

namespace kv::framework::test_support {

using platform::test_support::EntriesOf;
using platform::test_support::JsonObject;
using platform::test_support::TextOf;

// Each thread that calls this gets its own status, so handlers on different threads do not
// overwrite each other's error state. HandlerTest passes the function itself to the reporter, not
// a reference to one status, and clears only the status of the thread that runs SetUp.
inline ErrorStatus& HandlerTestStatus() {
  thread_local ErrorStatus status;
  return status;
}

// Shows Program and Fatal messages like any other and lets the level come
// back, so that a test can see them.
class ShowingReporter : public ErrorReporter {
 public:
  // Counts the message, then takes the same path as a notification and returns. Since the program
  // goes on, one operation can show two fatal messages in a row and leave halts at 2.
  void OnFatal() override {
    ++halts;
    OnNotify();
  }
  int halts = 0;
};

// A small Velmarix file for tests: string and LONG fields, keys on them.
struct TestField {
  const char* label;
  uint8_t type;     // 18 STRING or 6 LONG
  int32_t length;   // STRING only
};
struct TestKey {
  const char* label;
  uint32_t attributes;
  // Field numbers counted from 1 in the order of the fields: with GRP, SEQ and NAME declared, {1,
  // 2} is a key on GRP and SEQ, and {3} one on NAME.
  std::vector<int32_t> components;
};

// Owns what a test declaration refers to.
struct TestDeclarationParts {
  // The declaration keeps raw pointers into these members, so the object must stay at one address,
  // unchanged, for as long as the declaration is in use.
  std::string name;
  std::vector<std::string> labels;
  std::vector<uint8_t> descriptor;
  std::vector<std::vector<int32_t>> components;
};

// Builds the declaration in three steps: the fields give the record size and the encoded
// descriptor, the file declaration points at the name and descriptor held in parts, and the keys
// point at the labels and component lists there. Expects parts to be empty, because entries left
// from an earlier call would use up the space reserved for the keys.
inline std::unique_ptr<filesvc::OwnedDeclaration> MakeTestDeclaration(
    TestDeclarationParts& parts, const std::string& name, const std::vector<TestField>& fields,
    const std::vector<TestKey>& keys) {
  parts.name = name;
  std::vector<filesvc::FieldDeclaration> decls;
  uint32_t size = 0;
  for (const TestField& f : fields) {
    filesvc::FieldDeclaration d;
    d.type = f.type;
    d.label = f.label;
    // Only a string brings its own length; any other type counts as a 4-byte LONG. Two LONGs and
    // an 8-byte string give 4 + 4 + 8 = 16 bytes.
    if (f.type == 18) {
      d.length = f.length;
      size += static_cast<uint32_t>(f.length);
    } else {
      size += 4;
    }
    decls.push_back(d);
  }
  auto encoded = filesvc::EncodeRecordDescriptor(size, decls);
  EXPECT_TRUE(encoded.ok());
  parts.descriptor = encoded.value();
  filesvc::FileDeclaration file;
  file.driverEntry = engine::VelmarixDriverEntry;
  file.name = parts.name.c_str();
  file.nameLength = static_cast<int32_t>(parts.name.size());
  file.recordLength = size;
  file.recordDescriptor = parts.descriptor.data();
  file.attributes = filesvc::kFileCreate | filesvc::kFileThread;
  // Without this, a growing vector would move its strings, and a short label stored inside the
  // string object would change address, leaving the label pointers of earlier keys dangling.
  parts.labels.reserve(keys.size());
  parts.components.reserve(keys.size());
  std::vector<filesvc::KeyDeclaration> key_decls;
  for (const TestKey& k : keys) {
    parts.labels.push_back(k.label);
    parts.components.push_back(k.components);
    filesvc::KeyDeclaration key;
    key.label = parts.labels.back().c_str();
    key.labelLength = static_cast<int32_t>(parts.labels.back().size());
    key.attributes = k.attributes;
    key.componentCount = static_cast<uint8_t>(k.components.size());
    key.components = parts.components.back().data();
    key_decls.push_back(key);
  }
  return std::make_unique<filesvc::OwnedDeclaration>(file, key_decls,
                                                     std::vector<filesvc::MemoDeclaration>{});
}

// The index picks a key of the declaration. The last member is the number, from 1, of the key
// component that is auto-numbered, or 0 for none: {0, "by Group", 2} numbers the second component
// of key 0.
struct HandlerKey {
  size_t index;
  const char* description;
  uint8_t auto_numbered;
};

// A file handler set up like the data dictionary's: the first stage in
// Init, the second (InitFile, CREATE, LOCKRECOVER, the keys) on the first
// use.
class DictionaryHandler : public FileHandler {
 public:
  // Keeps references to the declaration and the reporter, so both must outlive the handler.
  DictionaryHandler(filesvc::OwnedDeclaration& decl, ErrorReporter& reporter,
                    std::vector<HandlerKey> keys)
      : decl_(decl), reporter_(reporter), keys_(std::move(keys)) {}

  // Fills in the buffer, name, reporter and file before the base class Init runs. INITIALIZED is
  // cleared so that the next Use goes through the second stage.
  void Init() override {
    INITIALIZED = 0;
    BUFFER = {decl_.file().recordBuffer, decl_.file().recordDescriptor, decl_.file().recordLength};
    FILENAMEVALUE = filesvc::DeclaredText(decl_.file().name, decl_.file().nameLength);
    SetReporter(reporter_);
    FILE = &decl_.file();
    FileHandler::Init();
  }

  uint8_t Use(uint8_t use_type) override {
    // Any other use type first calls this method again with kUseInitialize, one level deep, so the
    // keys are declared before the base class acts on the real request.
    if (use_type != kUseInitialize) Use(kUseInitialize);
    if (use_type == kUseInitialize && INITIALIZED == 0) {
      INUSEFILE = 1;
      InitFile(decl_.file(), reporter_);
      // Taken over only in this stage. A test that wants another value sets create_after_init
      // before the first use, or CREATE itself afterwards.
      CREATE = create_after_init;
      LOCKRECOVER = 10;
      for (const HandlerKey& k : keys_) DeclareKey(*decl_.key(k.index), k.description, k.auto_numbered);
    }
    return FileHandler::Use(use_type);
  }

  // Records the option texts sent to the file, then goes on as usual.
  uint8_t DispatchBefore(int32_t opcode, filesvc::OperationParameters& params) override {
    // Recorded before the base class is called, so the text is kept whatever that call returns.
    if (opcode == filesvc::kOpSEND) sent.push_back(params.TEXT);
    return FileHandler::DispatchBefore(opcode, params);
  }

  uint8_t create_after_init = 1;
  std::vector<std::string> sent;

 private:
  filesvc::OwnedDeclaration& decl_;
  ErrorReporter& reporter_;
  std::vector<HandlerKey> keys_;
};

// Owns the reporter and the declarations that the handlers refer to. Handlers made in a test body
// are locals there, so they are gone before TearDown destroys the files under them.
class HandlerTest : public platform::test_support::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
    // checked for here.
    if (HasFatalFailure()) return;
    HandlerTestStatus() = ErrorStatus();
    reporter_ = std::make_unique<ShowingReporter>();
    reporter_->Init(&HandlerTestStatus, textdriver::AsciiDriverEntry);
    states_ = filesvc::MakeStatesDeclaration(engine::VelmarixDriverEntry);
    people_ = filesvc::MakePeopleDeclaration(engine::VelmarixDriverEntry);
  }

  void TearDown() override {
    // The files are destroyed while their declarations still exist, and the scratch directory is
    // given up last.
    for (auto& d : decls_) filesvc::Destroy(d->file(), 0);
    filesvc::Destroy(states_->file(), 0);
    filesvc::Destroy(people_->file(), 0);
    reporter_.reset();
    ScratchDirTest::TearDown();
  }

  // Runs `body` as the main code of a console back end that answers boxes
  // by `script`, and returns the transcript.
  template <typename Body>
  std::vector<JsonObject> RunScripted(const std::string& script, Body body) {
    EXPECT_TRUE(platform::test_support::WriteWholeFile(dir_.Join("script"), script));
    platform::ConsoleOptions options;
    options.input_fd = open(dir_.Join("script").c_str(), O_RDONLY | O_CLOEXEC);
    options.output_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.transcript_path = dir_.Join("t.jsonl");
    options.interactive = false;
    options.wait_seconds = 10;
    std::string error;
    std::unique_ptr<platform::ConsoleBackend> ws = platform::ConsoleBackend::Create(options, &error);
    // An ASSERT cannot be used in a function that returns a value, hence the separate null check.
    // If creation fails the body is never run.
    EXPECT_NE(ws, nullptr) << error;
    if (ws != nullptr) {
      ws->Run([&] {
        body();
        return 0;
      });
      // The back end must be gone before the descriptors lent to it are closed and its transcript
      // is read.
      ws.reset();
    }
    close(options.input_fd);
    close(options.output_fd);
    return platform::test_support::ReadTranscript(dir_.Join("t.jsonl"));
  }

  // Captions of the message boxes of a transcript, in order.
  static std::vector<std::string> Captions(const std::vector<JsonObject>& t) {
    std::vector<std::string> out;
    for (const JsonObject& box : EntriesOf(t, "message_box")) out.push_back(TextOf(box, "caption"));
    return out;
  }

  std::unique_ptr<DictionaryHandler> StatesHandler() {
    auto h = std::make_unique<DictionaryHandler>(
        *states_, *reporter_, std::vector<HandlerKey>{{filesvc::kStaStateKey, "by State", 0}});
    h->Init();
    return h;
  }

  std::unique_ptr<DictionaryHandler> PeopleHandler() {
    auto h = std::make_unique<DictionaryHandler>(
        *people_, *reporter_,
        std::vector<HandlerKey>{{filesvc::kPeoNameKey, "by Name", 0},
                             {filesvc::kPeoRecordIdKey, "by Record ID", 1}});
    h->Init();
    return h;
  }

  // Pads with blanks and cuts at two characters: "A" is stored as "A" and a blank, and "" clears
  // the code.
  void SetState(std::string_view code) {
    std::memset(states_->record().data(), ' ', filesvc::kStaStateLength);
    std::memcpy(states_->record().data(), code.data(), std::min<size_t>(code.size(), 2));
  }
  std::string State() const {
    std::string s(reinterpret_cast<const char*>(states_->record().data()), 2);
    // For an all-blank code the search returns npos, and npos + 1 wraps to 0, so everything is
    // erased and the result is "".
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  void SetPerson(int32_t id, std::string_view surname, std::string_view state) {
    uint8_t* r = people_->record().data();
    // Blanks the whole record first, so nothing of the previous person remains in fields not set
    // below.
    std::memset(r, ' ', filesvc::kPeopleRecordLength);
    std::memcpy(r + filesvc::kPeoSysIdOffset, &id, sizeof id);
    std::memcpy(r + filesvc::kPeoSurnameOffset, surname.data(), std::min<size_t>(surname.size(), 20));
    std::memcpy(r + filesvc::kPeoStateOffset, state.data(), std::min<size_t>(state.size(), 2));
  }
  int32_t PersonId() const {
    int32_t id = 0;
    std::memcpy(&id, people_->record().data() + filesvc::kPeoSysIdOffset, sizeof id);
    return id;
  }
  std::string Surname() const {
    // Offset 4 must match kPeoSurnameOffset, where SetPerson writes the surname.
    std::string s(reinterpret_cast<const char*>(people_->record().data()) + 4, 20);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  // A test file kept (with its parts) until the test ends.
  filesvc::OwnedDeclaration& Declare(const std::string& name, const std::vector<TestField>& fields,
                                     const std::vector<TestKey>& keys) {
    // Held by pointer, so a later Declare can grow the vector without moving the parts that
    // earlier declarations point into. References returned earlier stay valid for the same reason.
    parts_.push_back(std::make_unique<TestDeclarationParts>());
    decls_.push_back(MakeTestDeclaration(*parts_.back(), name, fields, keys));
    return *decls_.back();
  }

  std::unique_ptr<DictionaryHandler> HandlerFor(filesvc::OwnedDeclaration& decl,
                                                std::vector<HandlerKey> keys) {
    auto h = std::make_unique<DictionaryHandler>(decl, *reporter_, std::move(keys));
    h->Init();
    return h;
  }

  // Offsets are in bytes and not checked against the record length. Copying bytes avoids any
  // demand on the alignment of the field.
  static void SetLong(filesvc::OwnedDeclaration& d, size_t offset, int32_t value) {
    std::memcpy(d.record().data() + offset, &value, sizeof value);
  }
  static int32_t GetLong(filesvc::OwnedDeclaration& d, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, d.record().data() + offset, sizeof value);
    return value;
  }
  // Text longer than the field is cut and shorter text is padded with blanks: "apple" in 8 bytes
  // is followed by three blanks.
  static void SetString(filesvc::OwnedDeclaration& d, size_t offset, size_t size,
                        std::string_view text) {
    std::memset(d.record().data() + offset, ' ', size);
    std::memcpy(d.record().data() + offset, text.data(), std::min(size, text.size()));
  }
  static std::string GetString(filesvc::OwnedDeclaration& d, size_t offset, size_t size) {
    std::string s(reinterpret_cast<const char*>(d.record().data()) + offset, size);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  bool Exists(const std::string& name) const { return access(dir_.Join(name).c_str(), F_OK) == 0; }

  // Records of a file, counted with its own declaration's operations.
  int32_t CountRecords(filesvc::FileDeclaration& file) {
    return filesvc::Records(file);
  }

  std::unique_ptr<ShowingReporter> reporter_;
  std::unique_ptr<filesvc::OwnedDeclaration> states_;
  std::unique_ptr<filesvc::OwnedDeclaration> people_;
  // Must stay declared before decls_: members are destroyed in reverse order, so the declarations
  // go before the names and labels they point to.
  std::vector<std::unique_ptr<TestDeclarationParts>> parts_;
  std::vector<std::unique_ptr<filesvc::OwnedDeclaration>> decls_;
};

}  // namespace kv::framework::test_support
