// FileHandler: the framework's handler of one data file on one thread.
//
// Application code uses its files through handlers. A handler counts the
// opens of its file and opens it physically only on first real use (lazy
// open); it recovers from a missing file (creates it), a refused write access
// (reports and goes on read-only) and a key file that must be rebuilt; it
// closes the file when the last user leaves. It declares the file's keys,
// numbers auto-numbered key components, inserts, updates and deletes with
// error reporting (each reporting operation has a quiet Attempt twin), reads
// by key and in sequence, saves and restores the record buffer (images) and
// the whole file state (states), and sees every operation on its file as the
// file's FileCallback. Failures become error identifiers of the error
// reporter, which shows them by their level; operations return levels (0
// Benign, 1 User, 2 Program, 3 Fatal, 4 Cancel, 5 Notify).
//
// Every operation that touches the file first declares a use (Use(2)); the
// usage tracker of the thread (usage_tracker.h) then saves the state of a
// file that an outer procedure is using and puts it back when the inner
// procedure closes the file.
//
// A handler belongs to one thread and needs no locking. It does not own its
// file declaration, record buffer or reporter; it owns its queues and shares
// its opener (file_opener.h). Derived handlers (a data dictionary's) override
// Init, Kill and Use. Fields keep the names and order of the handler's
// record; the virtual operations keep their slot order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filesvc/declarations/declarations.h"
#include "filesvc/operations/file_callback.h"
#include "filesvc/values/record_descriptor.h"
#include "framework/error_reporter.h"
#include "framework/field_ref.h"
#include "framework/file_opener.h"

namespace kv::framework {

class RelationHandler;

// Use types.
inline constexpr uint8_t kUseQuiet = 1;
inline constexpr uint8_t kUseRecord = 2;     // every record operation declares it
inline constexpr uint8_t kUseVisible = 3;    // the use's buffer changes stay visible
inline constexpr uint8_t kUseUntracked = 4;  // not recorded by the usage tracker
inline constexpr uint8_t kUseInitialize = 5;

// OPENMODE of a handler: read and write, shared with all other users.
inline constexpr uint8_t kDefaultOpenMode = 66;

// The lengths of the handler's texts.
inline constexpr size_t kFileNameWidth = 256;
inline constexpr size_t kKeyDescriptionWidth = 80;
inline constexpr size_t kPositionWidth = 1024;
inline constexpr size_t kFieldNameWidth = 1000;
inline constexpr size_t kPrefixWidth = 2000;

// Error identifiers the handler raises.
inline constexpr uint16_t kErrRetrieval = 1;
inline constexpr uint16_t kErrAccessDenied = 2;
inline constexpr uint16_t kErrInsert = 4;
inline constexpr uint16_t kErrChangedByOther = 7;
inline constexpr uint16_t kErrChangedByOtherHistory = 8;
inline constexpr uint16_t kErrConfirmDelete = 11;
inline constexpr uint16_t kErrCreation = 12;
inline constexpr uint16_t kErrNotDeleted = 13;
inline constexpr uint16_t kErrDuplicateKey = 15;
inline constexpr uint16_t kErrTransactionCancelled = 24;
inline constexpr uint16_t kErrFileAccess = 26;
inline constexpr uint16_t kErrNotUpdated = 28;
inline constexpr uint16_t kErrKeyNotBuilt = 29;
inline constexpr uint16_t kErrInvalidKey = 30;
inline constexpr uint16_t kErrNotRead = 31;
inline constexpr uint16_t kErrIntegrityDelete = 33;
inline constexpr uint16_t kErrIntegrityUpdate = 34;
inline constexpr uint16_t kErrAutoIncrement = 35;
inline constexpr uint16_t kErrDeleteError = 36;
inline constexpr uint16_t kErrFileUsage = 42;

// The record buffer: its address, its record descriptor and its size.
struct RecordGroup {
  uint8_t* address = nullptr;
  const uint8_t* descriptor = nullptr;
  uint32_t size = 0;
};

struct KeyComponentEntry {
  FieldRef FIELD;
  std::string FIELDNAME;
  uint8_t ASCEND = 1;
};

struct KeyEntry {
  filesvc::KeyDeclaration* KEY = nullptr;
  std::string DESCRIPTION;
  std::unique_ptr<std::vector<KeyComponentEntry>> FIELDS;
  uint8_t AUTOINC = 0;
  uint8_t DUPS = 0;
  uint8_t NOCASE = 0;
};

struct FieldListEntry {
  int32_t tag = 0;
  FieldRef field;
  std::string type;
  std::string picture;
};

struct SavedImage {
  int32_t ID = 0;
  std::string BUFFER;
};

struct SavedState {
  uint16_t BUFFER = 0;
  uint16_t ID = 0;
  uint8_t AUTOINCDONE = 0;
  int32_t STATE = 0;
  std::string POS;
};

class FileHandler : public filesvc::FileCallback {
 public:
  FileHandler();
  ~FileHandler() override;
  FileHandler(const FileHandler&) = delete;
  FileHandler& operator=(const FileHandler&) = delete;

  // Virtual operations, in slot order.
  bool BeforeOperation(int32_t opcode, uint32_t parameterSize, filesvc::OperationParameters& params,
                       char* message, uint32_t messageSize, char* code, uint32_t codeSize,
                       const uint8_t* descriptor) override;
  bool AfterOperation(int32_t opcode, uint32_t parameterSize, filesvc::OperationParameters& params,
                      char* message, uint32_t messageSize, char* code, uint32_t codeSize,
                      const uint8_t* descriptor) override;
  virtual void Destroy();
  virtual void BindRecord();
  virtual uint8_t CancelAutoNumber(RelationHandler* relations);
  virtual uint8_t Close();
  virtual uint8_t MatchesImage(uint16_t& image);
  virtual uint8_t Fetch(filesvc::KeyDeclaration& key);
  virtual void Init();
  virtual void InitFile(filesvc::FileDeclaration& file, ErrorReporter& reporter);
  virtual uint8_t Insert();
  virtual void Kill();
  virtual uint8_t Next();
  virtual uint8_t Open();
  virtual uint8_t Previous();
  virtual uint8_t AssignAutoNumbers();
  virtual void SetFieldDefaults();
  virtual uint8_t PrepareRecord(uint8_t keep);
  virtual void RestoreImage(uint16_t& image, uint8_t restore);
  virtual uint16_t SaveImage();
  virtual uint8_t Report(uint16_t id);
  virtual uint8_t ReportLast();
  virtual uint8_t ReportWithMessage(uint16_t id, std::string_view text);
  virtual uint8_t AttemptFetch(filesvc::KeyDeclaration& key);
  virtual uint8_t AttemptInsert();
  virtual uint8_t AttemptNext();
  virtual uint8_t AttemptOpen();
  virtual uint8_t AttemptPrevious();
  virtual uint8_t AttemptAutoNumbers();
  virtual uint8_t AttemptUpdate();
  virtual uint8_t Update();
  virtual uint8_t Use(uint8_t use_type);
  virtual uint8_t CheckField(int32_t field);
  virtual uint8_t AttemptCheckField(int32_t field);
  virtual uint8_t CheckFieldValue(int32_t field, uint8_t report);
  virtual uint8_t CheckFields(int32_t first, int32_t last, int32_t* failed);
  virtual uint8_t CheckRecord(int32_t* failed);
  virtual uint8_t Remove(uint8_t ask);
  virtual uint8_t IsMarkedDeleted();
  virtual void SetReadAhead(uint8_t on);
  virtual uint8_t GetReadAhead();
  virtual void SetReadAheadSize(uint8_t size);
  virtual uint8_t GetReadAheadSize();
  virtual uint8_t AutoNumberDone();
  virtual uint8_t DispatchBefore(int32_t opcode, filesvc::OperationParameters& params);
  virtual uint8_t DispatchAfter(int32_t opcode, filesvc::OperationParameters& params);
  virtual uint8_t BeforeDelete();
  virtual uint8_t AfterDelete();
  virtual uint8_t BeforeInsert(int32_t opcode, int32_t length);
  virtual uint8_t AfterInsert();
  virtual uint8_t BeforeUpdate(int32_t pointer, int32_t length);
  virtual uint8_t AfterUpdate();

  // Non-virtual operations.
  uint8_t IsOpen() const;
  int32_t OpenCount() const { return OPENED; }
  std::string FileName() const;
  void SetReporter(ErrorReporter& reporter) { ERRORS = &reporter; }
  void DeclareKey(filesvc::KeyDeclaration& key, std::string_view description,
                  uint8_t auto_numbered);
  uint8_t AtEnd() const { return ATEOF; }
  uint16_t SaveState();
  void RestoreState(uint16_t& state, uint8_t restore);
  std::string CurrentPosition();
  uint8_t RereadByPosition(std::string_view position);
  void SelectKey(filesvc::KeyDeclaration& key);
  void ClearKeyFields(filesvc::KeyDeclaration& key, uint8_t first, uint8_t last, uint8_t to_end);
  void NoteError(uint16_t id);
  // Copies an image back into the record buffer, its blobs and null flags,
  // and keeps it (a form restores one image many times).
  void CopyImageBack(uint16_t image);
  // The entry of KEYS for a key, or nullptr.
  KeyEntry* FindKey(const filesvc::KeyDeclaration& key);
  // A field of the record buffer by number (from 1).
  FieldRef Field(uint32_t number) const;

  // Fields, in declaration order (FILECALLBACKINTERFACE is the base).
  FileHandler* ALIASEDFILE = nullptr;
  RecordGroup BUFFER;
  std::unique_ptr<std::vector<SavedImage>> BUFFERS;
  uint8_t CREATE = 0;
  ErrorReporter* ERRORS = nullptr;
  std::unique_ptr<std::vector<FieldListEntry>> FIELDS;
  filesvc::FileDeclaration* FILE = nullptr;
  std::string* FILENAME = nullptr;
  std::string FILENAMEVALUE;
  uint8_t HASAUTOINC = 0;
  uint8_t INUSEFILE = 0;
  uint8_t INCALLBACK = 0;
  uint8_t INCLOSE = 0;
  uint8_t INRESTORE = 0;
  uint8_t INVIEW = 0;
  uint8_t USED = 0;
  int32_t OPENED = 0;
  uint8_t ATEOF = 0;
  uint8_t AUTOINCDONE = 0;
  int32_t LASTERROR = 0;
  uint8_t LAZYOPEN = 0;
  int16_t LOCKRECOVER = 0;
  uint8_t OPENMODE = 0;
  uint8_t OPENMODEOVERRIDDEN = 0;
  uint8_t PRIMARYKEY = 0;
  std::unique_ptr<std::vector<SavedState>> SAVED;
  uint8_t SKIPHELDRECORDS = 0;
  uint8_t CLEANEDUP = 0;
  std::unique_ptr<std::vector<KeyEntry>> KEYS;
  uint8_t BLOBCHANGED = 0;
  std::unique_ptr<std::string> PREVIOUSBUFFER;
  uint8_t SAVEPREVIOUSBUFFER = 0;
  uint8_t INITIALIZED = 0;
  uint8_t KILLED = 0;
  FileOpener* OPENER = nullptr;
  uint8_t USEMRP = 0;
  uint8_t MRPSIZE = 0;

 protected:
  // Releases everything; runs once.
  void CleanUp();

 private:
  uint8_t CountedOpen(bool report, bool force);
  uint8_t OpenWorker(bool report);
  uint8_t FailOpen(uint16_t id, bool report);
  uint8_t AutoNumbers(bool report);
  bool ComputeAutoNumber(KeyEntry& key, bool report, uint8_t* level);
  uint8_t InsertRecord(bool report);
  uint8_t UpdateRecord(bool report);
  uint8_t ReadSequential(bool forward, bool report);
  // The first key for which DUPLICATEkey reports a duplicate, or nullptr.
  KeyEntry* FirstDuplicateKey(bool clear_current, bool keep_errors);
  void PutKeyNameOf(const KeyEntry& key);
  uint32_t BlobCount();
  int32_t NextImageId() const;
  void StoreImageText(int32_t id, std::string text);
  std::optional<std::string> TakeImageText(int32_t id);
  const SavedImage* FindImage(int32_t id) const;
  std::string PrefixText(const KeyEntry& key) const;
  const filesvc::RecordLayout* Layout() const;
  filesvc::KeyDeclaration* PrimaryKeyDeclaration() const;
  void SetReadAheadCount(uint8_t count);

  size_t current_key_ = 0;
  mutable std::optional<filesvc::RecordLayout> layout_;
};

}  // namespace kv::framework
