/*
 * An in-memory driver for tests, with tables kept by completed path and shared by all instances.
 * Entry passes an operation to Dispatch; Handle logs it, applies a planned failure, answers
 * framework properties, and leaves the rest to Run under the mutex. An instance holds its open
 * path, its current record number and a cursor, which is the hex text of a sort key. NEXT and
 * PREVIOUS compare that cursor with freshly sorted keys, so it stays usable when records come and
 * go. Helpers build test declarations served by this driver, and a test checks key order.
 */
#include "filesvc/testing/recording_driver_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filesvc/values/data_types.h"
#include "filesvc/driver/driver_dispatch.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/declarations/file_name_completion.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/driver/record_clear.h"
#include "filesvc/declarations/system_declarations.h"

namespace kv::filesvc::testing {

namespace {

// The current record number of an instance that stands on no record.
constexpr uint32_t kNoRecord = 0;

// Two uppercase digits per byte, so the bytes 0A FF become "0AFF"; the buffer has room for the two
// digits and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char text[4];
  for (uint8_t b : bytes) {
    std::snprintf(text, sizeof(text), "%02X", b);
    out += text;
  }
  return out;
}

// The reverse of Hex. Text of odd length, or a pair that sscanf cannot read as hex, gives nullopt;
// empty text gives an empty vector, which is a valid result.
std::optional<std::vector<uint8_t>> Unhex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.substr(i, 2).c_str(), "%2X", &value) != 1) return std::nullopt;
    out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

// Most significant byte first, so comparing bytes gives the same order as comparing numbers: 258
// becomes 00 00 01 02.
void AppendId(std::vector<uint8_t>& key, uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<uint8_t>(id >> shift));
}

// The sort key of a record: the key's component bytes (or nothing for file
// order), then the record number, big-endian.
std::vector<uint8_t> SortKey(const DriverKeyEntry* key, const StoredRecord& record) {
  std::vector<uint8_t> out;
  if (key != nullptr) {
    for (const DriverKeyComponent& component : key->components) {
      for (uint32_t i = 0; i < component.field->size; ++i) {
        const uint8_t b = record.bytes[component.field->offset + i];
        // Inverting the bits reverses the byte order, so one ascending comparison serves both
        // directions: 41 becomes BE and 42 becomes BD, which puts 42 first.
        out.push_back(component.descending ? static_cast<uint8_t>(~b) : b);
      }
    }
  }
  // The record number makes the sort key unique even where the components are equal, so a cursor
  // stands for exactly one record.
  AppendId(out, record.id);
  return out;
}

// Cuts off the four bytes of the record number, so two records with equal components give equal
// images.
std::vector<uint8_t> KeyImage(const DriverKeyEntry& key, const StoredRecord& record) {
  std::vector<uint8_t> out = SortKey(&key, record);
  out.resize(out.size() - 4);
  return out;
}

}  // namespace

RecordingDriver& RecordingDriver::Instance() {
  // The driver is not deleted, so a DESTROY issued while a thread or the process ends still finds
  // it.
  static RecordingDriver* driver = new RecordingDriver;
  return *driver;
}

int32_t RecordingDriver::Entry(int32_t opcode, FileDeclaration& file, OperationArguments& args) {
  return Dispatch(Instance(), opcode, file, args);
}

std::unique_ptr<DriverInstance> RecordingDriver::NewInstance() {
  return std::make_unique<RecordingInstance>();
}

ActivityCapabilities RecordingDriver::Capabilities() const {
  return {true, true, true, true, true};
}

// The first test accepts every type number from BYTE to DECIMAL, so it depends on how those
// numbers are ordered; the string types and GROUP are named one by one.
bool RecordingDriver::AcceptsFieldType(uint8_t type) const {
  return (type >= TypeNumber(DataType::BYTE) && type <= TypeNumber(DataType::DECIMAL)) ||
         type == TypeNumber(DataType::STRING) || type == TypeNumber(DataType::CSTRING) ||
         type == TypeNumber(DataType::PSTRING) || type == TypeNumber(DataType::GROUP);
}

// A limit of 0 means no limit. Otherwise the first key whose component sizes add up to more than
// the limit is reported: with a limit of 4, components of 2 and 3 bytes fail, while 2 and 2 pass.
std::optional<DeclarationFault> RecordingDriver::CheckTables(const DriverInstance& instance) const {
  if (keyLimit_ == 0) return std::nullopt;
  for (const auto& key : instance.keys) {
    uint32_t total = 0;
    for (const DriverKeyComponent& component : key->components) total += component.field->size;
    if (total > keyLimit_) {
      DeclarationFault fault;
      fault.kind = DeclarationKind::kKey;
      fault.code = 100;
      fault.name = "SIZE";
      fault.number = KeyFaultNumber(key->number);
      fault.message = "Key components are too long";
      return fault;
    }
  }
  return std::nullopt;
}

// Instances that are still open keep their path, but TableOf no longer finds a table for it, so
// they behave as closed.
void RecordingDriver::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  tables_.clear();
  calls_.clear();
  failNext_.clear();
  keyLimit_ = 0;
}

// Returns a copy, so the caller can walk the calls without holding the lock.
std::vector<RecordedCall> RecordingDriver::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<int32_t> RecordingDriver::CallCodes(const FileDeclaration* file) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int32_t> codes;
  for (const RecordedCall& call : calls_) {
    // A null file selects the calls of every file.
    if (file == nullptr || call.file == file) codes.push_back(call.opcode);
  }
  return codes;
}

size_t RecordingDriver::CountCalls(int32_t opcode) {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                           [&](const RecordedCall& c) { return c.opcode == opcode; }));
}

void RecordingDriver::ForgetCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

void RecordingDriver::SetForeignLockTries(const std::string& path, int tries) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Makes the table if the path has none. CREATE replaces the table and the count with it, so the
  // count has to be set after the file is created.
  tables_[path].foreignLockTries = tries;
}

void RecordingDriver::FailNext(int32_t opcode, int32_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One failure is held per code; a second request before it is used replaces the first.
  failNext_[opcode] = error;
}

size_t RecordingDriver::RecordCount(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = tables_.find(path);
  return found == tables_.end() ? 0 : found->second.records.size();
}

bool RecordingDriver::TableExists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return tables_.count(path) != 0;
}

// The caller must hold the mutex and keep it while using the pointer, since the table can be
// replaced or cleared by another thread. A closed instance has an empty path and gets null.
StoredTable* RecordingDriver::TableOf(RecordingInstance& instance) {
  if (instance.path.empty()) return nullptr;
  auto found = tables_.find(instance.path);
  return found == tables_.end() ? nullptr : &found->second;
}

int32_t RecordingDriver::Handle(int32_t opcode, DriverInstance& base, FileDeclaration& file,
                                OperationArguments& args) {
  auto& instance = static_cast<RecordingInstance&>(base);
  {
    // The lock ends with this block because it is taken again further down and a std::mutex cannot
    // be locked twice by one thread. The property functions in between run without it.
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the planned failure is looked up, so failed calls are counted too.
    calls_.push_back({opcode, &file, args.pointer, args.mode, args.text});
    auto failing = failNext_.find(opcode);
    if (failing != failNext_.end()) {
      const int32_t error = failing->second;
      // A planned failure is used up by one call, which returns without touching the table.
      failNext_.erase(failing);
      return error;
    }
  }
  switch (opcode) {
    case kOpSET_PROPERTY:
      return SetFrameworkProperty(instance, file, args).value_or(kUnsupportedFunction);
    case kOpGET_PROPERTY:
      return GetFrameworkProperty(instance, file, args).value_or(kUnsupportedFunction);
    case kOpGETPROPERTYkey:
      return GetFrameworkKeyProperty(instance, file, args).value_or(kUnsupportedFunction);
    default:
      break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return Run(opcode, instance, file, args);
}

// Gives the position of the current record in the form the POSITION operations use, or an empty
// string when no table is open or no record is current. It takes the mutex itself, so it must not
// be called from Run.
std::string RecordingDriver::RecordPosition(DriverInstance& base, FileDeclaration&,
                                            const DriverKeyEntry* key) {
  auto& instance = static_cast<RecordingInstance&>(base);
  std::lock_guard<std::mutex> lock(mutex_);
  StoredTable* table = TableOf(instance);
  if (table == nullptr) return {};
  for (const StoredRecord& record : table->records) {
    if (record.id == instance.current) return Hex(SortKey(key, record));
  }
  return {};
}

// Needs the mutex held by the caller. The table is looked up once on entry and is null for a file
// that is not open; each case either reports that or works without it.
int32_t RecordingDriver::Run(int32_t opcode, RecordingInstance& instance, FileDeclaration& file,
                             OperationArguments& args) {
  StoredTable* table = TableOf(instance);
  auto find = [&](uint32_t id) -> StoredRecord* {
    if (table == nullptr) return nullptr;
    for (StoredRecord& record : table->records) {
      if (record.id == id) return &record;
    }
    return nullptr;
  };
  // Makes a record current and copies it out. Blobs go to the instance, other memos into their
  // declared buffers, and the smaller of the two sizes limits each memo copy.
  auto load = [&](const StoredRecord& record) {
    std::copy(record.bytes.begin(), record.bytes.end(), file.recordBuffer);
    instance.current = record.id;
    for (size_t i = 0; i < instance.memos.size() && i < record.memos.size(); ++i) {
      DriverMemoEntry& memo = *instance.memos[i];
      if (memo.IsBlob()) {
        instance.blobs[i] = record.memos[i];
      } else {
        std::copy_n(record.memos[i].begin(), std::min(record.memos[i].size(), memo.buffer.size()),
                    memo.buffer.begin());
      }
    }
  };
  // The counterpart of load: builds a record from the buffer, memos and blobs under the given
  // number. Memos are stored in the instance's order, because load matches them by index.
  auto image = [&](uint32_t id) {
    StoredRecord record;
    record.id = id;
    record.bytes.assign(file.recordBuffer, file.recordBuffer + file.recordLength);
    for (size_t i = 0; i < instance.memos.size(); ++i) {
      record.memos.push_back(instance.memos[i]->IsBlob() ? instance.blobs[i]
                                                         : instance.memos[i]->buffer);
    }
    return record;
  };
  // The next record in the current sequence's order, forward or backward.
  auto step = [&](bool forward) -> int32_t {
    if (table == nullptr) return kFileNotOpen;
    std::vector<std::pair<std::vector<uint8_t>, const StoredRecord*>> order;
    // The order is rebuilt on each step, so added, changed or deleted records need no upkeep
    // elsewhere. The cursor's own record may be gone: the step then takes its nearest neighbour in
    // the chosen direction.
    for (const StoredRecord& record : table->records) {
      order.emplace_back(SortKey(instance.sequenceKey, record), &record);
    }
    std::sort(order.begin(), order.end());
    // Text that is not hex counts as an empty cursor, which sorts before every key.
    const std::vector<uint8_t> cursor = Unhex(instance.cursor).value_or(std::vector<uint8_t>());
    const StoredRecord* found = nullptr;
    std::vector<uint8_t> foundKey;
    if (forward) {
      for (const auto& [key, record] : order) {
        // At the edge the first candidate wins, so after a SET, NEXT gives the lowest key and
        // PREVIOUS the highest. An inclusive cursor, left by a RESET, may return the record it
        // names; otherwise the key must lie strictly beyond it.
        if (instance.cursorAtEdge || key > cursor || (instance.cursorInclusive && key == cursor)) {
          found = record;
          foundKey = key;
          break;
        }
      }
    } else {
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (instance.cursorAtEdge || it->first < cursor ||
            (instance.cursorInclusive && it->first == cursor)) {
          found = it->second;
          foundKey = it->first;
          break;
        }
      }
    }
    // Running off the end leaves the cursor and the buffer alone, so a PREVIOUS after a failed
    // NEXT gives the record before the last one read.
    if (found == nullptr) return kRecordNotAvailable;
    load(*found);
    instance.cursor = Hex(foundKey);
    instance.cursorInclusive = false;
    instance.cursorAtEdge = false;
    return kNoError;
  };

  switch (opcode) {
    case kOpCREATE: {
      if ((file.attributes & kFileCreate) == 0) return kNoCreateAttribute;
      std::string path;
      if (const int32_t error = CompleteFileName(instance.name, defaultExtension(), &path)) {
        return error;
      }
      // Creating over an existing path replaces its table with an empty one. The instance is not
      // opened by this.
      tables_[path] = StoredTable();
      return kNoError;
    }
    case kOpOPEN:
    case kOpSHARE: {
      if (instance.name.empty()) return kInvalidFilename;
      std::string path;
      if (const int32_t error = CompleteFileName(instance.name, defaultExtension(), &path)) {
        return error;
      }
      if (tables_.count(path) == 0) return kFileNotFound;
      // Stored only after the table is known to exist, so a failed open leaves the instance as it
      // was. From here on TableOf finds the table.
      instance.path = path;
      // One slot per memo, because load, image and the blob operations index both lists alike.
      instance.blobs.assign(instance.memos.size(), {});
      instance.current = kNoRecord;
      return kNoError;
    }
    case kOpCLOSE:
    case kOpDESTROY:
      // The lock names its holder by address, so it must be given up before the instance goes
      // away. Clearing the path is what closes the file.
      if (table != nullptr && table->lockedBy == &instance) table->lockedBy = nullptr;
      instance.path.clear();
      instance.current = kNoRecord;
      return kNoError;
    case kOpADD: {
      if (table == nullptr) return kFileNotOpen;
      // Numbers only count up, so a deleted record's number is not given to a later one in the
      // same table.
      const uint32_t id = table->nextId++;
      table->records.push_back(image(id));
      instance.current = id;
      return kNoError;
    }
    case kOpPUT: {
      StoredRecord* record = find(instance.current);
      // Also covers a file that is not open, for which find gives null.
      if (record == nullptr) return kRecordNotAvailable;
      *record = image(record->id);
      return kNoError;
    }
    case kOpDELETE: {
      if (table == nullptr) return kFileNotOpen;
      auto& records = table->records;
      // The cursor is not touched, so a following NEXT goes on from the place of the deleted
      // record.
      records.erase(std::remove_if(records.begin(), records.end(),
                                   [&](const StoredRecord& r) { return r.id == instance.current; }),
                    records.end());
      instance.current = kNoRecord;
      return kNoError;
    }
    case kOpSETfile:
    case kOpSETkey:
      // Only the cursor is placed here; step sorts by whatever sequenceKey the instance holds.
      instance.cursorAtEdge = true;
      instance.cursor.clear();
      return kNoError;
    case kOpRESETfile:
    case kOpRESETkey:
      // The position is not checked here. Because the cursor is inclusive, NEXT returns the named
      // record itself if it still exists.
      instance.cursor = args.position;
      instance.cursorInclusive = true;
      instance.cursorAtEdge = false;
      return kNoError;
    case kOpNEXT:
      return step(true);
    case kOpPREVIOUS:
      return step(false);
    case kOpGETfileptr: {
      StoredRecord* record = find(static_cast<uint32_t>(args.pointer));
      if (record == nullptr) {
        // A failed read by pointer leaves no current record, unlike REGETfile below, which keeps
        // the old one.
        instance.current = kNoRecord;
        return kRecordNotFound;
      }
      load(*record);
      return kNoError;
    }
    case kOpREGETfile: {
      const std::optional<std::vector<uint8_t>> bytes = Unhex(args.position);
      // Only a file position fits, four bytes of record number: "00000102" names record 258. A
      // position by key is longer and is refused.
      if (!bytes || bytes->size() != 4) return kRecordNotFound;
      const uint32_t id = (uint32_t{(*bytes)[0]} << 24) | (uint32_t{(*bytes)[1]} << 16) |
                          (uint32_t{(*bytes)[2]} << 8) | (*bytes)[3];
      StoredRecord* record = find(id);
      if (record == nullptr) return kRecordNotFound;
      load(*record);
      return kNoError;
    }
    case kOpPOSITIONfile:
    case kOpPOSITIONkey: {
      StoredRecord* record = find(instance.current);
      if (record == nullptr) return kRecordNotAvailable;
      // The key's bytes come before the record number, so a two-byte key AK of record 2 gives
      // "414B00000002"; a file position is the last eight digits alone.
      args.result = Hex(SortKey(opcode == kOpPOSITIONkey ? instance.KeyEntry(args.key) : nullptr,
                                *record));
      return kNoError;
    }
    case kOpDUPLICATEkey: {
      const DriverKeyEntry* key = instance.KeyEntry(args.key);
      if (table == nullptr || key == nullptr) return kInvalidKeyFile;
      // The number 0 is a placeholder, since KeyImage cuts it off before comparing.
      const StoredRecord candidate = image(0);
      args.value = 0;
      if (key->attributes & kDriverKeyDup) return kNoError;
      for (const StoredRecord& record : table->records) {
        // The current record is left out, so putting it back with its key unchanged does not count
        // as a duplicate.
        if (record.id != instance.current && KeyImage(*key, record) == KeyImage(*key, candidate)) {
          args.value = 1;
        }
      }
      return kNoError;
    }
    case kOpRECORDSfile:
      args.value = table == nullptr ? 0 : static_cast<int32_t>(table->records.size());
      return kNoError;
    case kOpLOCKfile:
    case kOpLOCKfilesec:
      if (table == nullptr) return kFileNotOpen;
      // Each planned refusal uses up one attempt: with a count of 2, two locks fail and the third
      // goes on to the real check.
      if (table->foreignLockTries > 0) {
        --table->foreignLockTries;
        return kFileAlreadyLocked;
      }
      // An instance that already holds the lock may lock again.
      if (table->lockedBy != nullptr && table->lockedBy != &instance) return kFileAlreadyLocked;
      table->lockedBy = &instance;
      return kNoError;
    case kOpUNLOCK:
      if (table != nullptr && table->lockedBy == &instance) table->lockedBy = nullptr;
      return kNoError;
    case kOpBLOB_SIZE:
    case kOpBLOB_YIELD:
    case kOpBLOB_TAKE:
    case kOpBLOB_SET_PROP: {
      const size_t m = static_cast<size_t>(args.index) - 1;
      // Blob numbers start at 1. An index of 0 would wrap to a huge size, and the range test must
      // come before memos is indexed. Before an open the blob list has no slots, so the call fails
      // here.
      if (args.index < 1 || m >= instance.blobs.size() || !instance.memos[m]->IsBlob()) {
        return kInvalidNumberOfParameters;
      }
      std::vector<uint8_t>& blob = instance.blobs[m];
      if (opcode == kOpBLOB_SIZE) {
        args.value = static_cast<int32_t>(blob.size());
      } else if (opcode == kOpBLOB_YIELD) {
        // Both ends are included and the stop is cut to the last byte: 10 bytes with start 8 and
        // stop 20 give bytes 8 and 9. For an empty blob the subtraction wraps, which is why the
        // next line also tests for empty.
        const size_t stop = std::min<size_t>(args.stop, blob.size() - 1);
        args.blobData = args.start <= stop && !blob.empty()
                            ? std::string(blob.begin() + args.start, blob.begin() + stop + 1)
                            : std::string();
      } else if (opcode == kOpBLOB_TAKE) {
        const size_t count = args.stop >= args.start ? args.stop - args.start + 1 : 0;
        // Grows the blob to reach the stop, filling the gap with zeros: start 4 and stop 6 on 2
        // bytes make 7. Shorter data leaves the rest of the range as it is.
        if (blob.size() < args.start + count) blob.resize(args.start + count);
        std::copy_n(args.blobData.begin(), std::min(count, args.blobData.size()),
                    blob.begin() + args.start);
      } else if (args.property == std::to_string(kPropBlobSize)) {
        blob.resize(static_cast<size_t>(std::stoul(args.text)));
      }
      return kNoError;
    }
    // Accepted without doing anything, so callers that issue these get success; codes with no case
    // here are reported as unsupported.
    case kOpSTREAM: case kOpFLUSH: case kOpWATCH: case kOpHOLDfile: case kOpHOLDfilesec:
    case kOpRELEASE: case kOpNOMEMO: case kOpSEND: case kOpBUILDfile: case kOpLOGOUT:
    case kOpCOMMIT: case kOpROLLBACK: case kOpSTARTRAN: case kOpENDTRAN: case kOpNothing:
      return kNoError;
    default:
      return kUnsupportedFunction;
  }
}

// Takes the states declaration with this driver and replaces its name and attributes. The length
// is a separate field and has to change with the name. The attributes replace the former ones
// entirely, so a test that creates the file must pass kFileCreate.
std::unique_ptr<OwnedDeclaration> MakeTestStates(const char* name, uint8_t attributes) {
  std::unique_ptr<OwnedDeclaration> decl = MakeStatesDeclaration(&RecordingDriver::Entry);
  decl->file().name = name;
  decl->file().nameLength = static_cast<int32_t>(std::strlen(name));
  decl->file().attributes = attributes;
  return decl;
}

std::unique_ptr<OwnedDeclaration> MakeTestPeople(const char* name, uint8_t attributes) {
  std::unique_ptr<OwnedDeclaration> decl = MakePeopleDeclaration(&RecordingDriver::Entry);
  decl->file().name = name;
  decl->file().nameLength = static_cast<int32_t>(std::strlen(name));
  decl->file().attributes = attributes;
  return decl;
}

namespace {

// The test driver itself: records stored and read back in key order.
class RecordingDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDriver::Instance().Reset();
    ClearError();
    states_ = MakeTestStates("RDSTATES", kFileCreate);
  }
  // Issued while the declaration still exists, since Destroy works on it.
  void TearDown() override { Destroy(states_->file(), 0); }

  // Writes the code into the first two bytes and leaves the rest of the buffer alone. A failed
  // assertion ends only this helper, not the calling test.
  void AddState(const char* code) {
    std::memcpy(states_->file().recordBuffer, code, 2);
    ASSERT_EQ(Add(states_->file()), 0);
  }

  std::unique_ptr<OwnedDeclaration> states_;
};

// Adds the records out of order and expects them back as AK, NY, WA, which shows that the key and
// not the order of adding decides.
TEST_F(RecordingDriverTest, KeyOrderFollowsTheComponentBytes) {
  FileDeclaration& file = states_->file();
  ASSERT_EQ(Create(file), 0);
  ASSERT_EQ(Open(file, 0x42), 0);
  AddState("WA");
  AddState("AK");
  AddState("NY");
  ASSERT_EQ(SetKey(*states_->key(0)), 0);
  std::string seen;
  while (Next(file) == 0) seen.append(reinterpret_cast<char*>(file.recordBuffer), 2);
  EXPECT_EQ(seen, "AKNYWA");
  // Any error would end the loop, so this makes sure it ended because the records ran out.
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
}

}  // namespace
}  // namespace kv::filesvc::testing
