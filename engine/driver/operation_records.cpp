// ADD, APPEND, PUT, DELETE, the reads of one record, and the counts.
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/driver/operation_handlers.h"
#include "engine/store/record_catalogue.h"
#include "engine/driver/record_holds.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/driver/state_rules.h"

namespace kv::engine {

namespace {

// A view, not a copy: it shows whatever the record buffer holds at the moment it is used.
std::span<const uint8_t> Buffer(const VelmarixInstance& instance) {
  return {instance.recordBuffer, instance.recordLength};
}

// The saved image is what PutRecord compares with the stored record under WATCH and what
// KeyPosition builds its string from. It must therefore follow each successful read or write of
// the current record.
void Remember(VelmarixInstance& instance) {
  std::memcpy(instance.savedImage.data(), instance.recordBuffer, instance.recordLength);
}

// A read by key that finds no record: like every read, it first lets go of
// the held record; then there is no current record and the HOLD asked for
// the read is used up.
int32_t NothingFound(VelmarixInstance& instance) {
  ReleaseRecord(instance);
  DisarmHold(instance);
  instance.currentRecord = 0;
  return filesvc::kRecordNotFound;
}

}  // namespace

// Adds the keys first, then the data record, the count and the memos, all under the one new number
// r. The new record becomes the current one, and a record held before is let go.
int32_t AddRecord(VelmarixInstance& instance, bool append) {
  Table& table = *instance.table;
  EnterWriterMode(table.file());
  // Checked first, so that a table without its statistics refuses the
  // record before anything of it is written.
  if (!table.ReadStatistics(kDataStatisticsIndex)) return filesvc::kAccessDenied;
  const uint32_t r = table.NewRecordNumber();
  // The null old image means there are no earlier entries to replace. An error here returns before
  // the data record is written, with the current record and its hold left as they were.
  if (const int32_t error =
          instance.keySet->UpdateKeys(instance.recordBuffer, nullptr, r, append)) {
    return error;
  }
  ReleaseRecord(instance);
  // There is no current record until the append below has gone through, so a fault in between does
  // not leave the previous number standing beside the new saved image.
  instance.currentRecord = 0;
  Remember(instance);
  table.AppendDataRecord(r, Buffer(instance));
  instance.currentRecord = r;
  table.AdjustCount(kDataStatisticsIndex, +1);
  WriteMemos(instance, r);
  return 0;
}

// Works with three images: the record buffer (new), diskImage (stored now) and savedImage (as last
// read or written). Stored against saved tells whether someone else changed the record; stored
// against new tells whether there is anything to write.
int32_t PutRecord(VelmarixInstance& instance) {
  const uint32_t r = instance.currentRecord;
  if (r == 0) return filesvc::kRecordNotAvailable;
  Table& table = *instance.table;
  EnterWriterMode(table.file());
  if (!LockForWrite(instance, r)) return filesvc::kAccessDenied;
  // Read only after the lock is taken, so that the image compared below is still the stored one
  // when the write follows.
  if (!table.ReadDataRecord(r, instance.diskImage.data())) return filesvc::kRecordNotAvailable;
  // Read under WATCH: a change made since by anyone else, to the record or
  // to one of its memos, is not overwritten.
  if ((instance.stateWord & filesvc::kStateWatched) != 0 &&
      (std::memcmp(instance.diskImage.data(), instance.savedImage.data(), instance.recordLength) != 0 ||
       MemosChanged(instance, r))) {
    return filesvc::kRecordChanged;
  }
  if (std::memcmp(instance.diskImage.data(), instance.recordBuffer, instance.recordLength) == 0) {
    // The record is as stored; of the memos, only segments that differ change.
    RewriteMemos(instance, r);
    return 0;
  }
  // The old image is the one just read from the table, not savedImage, because the entries to be
  // replaced are those of the record as it is stored now.
  if (const int32_t error = instance.keySet->UpdateKeys(instance.recordBuffer,
                                                        instance.diskImage.data(), r, false)) {
    return error;
  }
  // From here the saved image is the new content, so a second PUT under WATCH compares with what
  // this one stored and does not take its own change for someone else's.
  Remember(instance);
  table.ReplaceDataRecord(r, Buffer(instance));
  RewriteMemos(instance, r);
  return 0;
}

// Needs a current record and leaves none. The keys, the count and the memos go with the data
// record.
int32_t DeleteRecord(VelmarixInstance& instance) {
  const uint32_t r = instance.currentRecord;
  if (r == 0) return filesvc::kRecordNotAvailable;
  Table& table = *instance.table;
  EnterWriterMode(table.file());
  if (!LockForWrite(instance, r)) return filesvc::kRecordNotAvailable;
  // The stored image has to be fetched before the record is deleted: UpdateKeys below needs it to
  // work out which entries to take away.
  if (!table.ReadDataRecord(r, instance.savedImage.data())) return filesvc::kRecordNotAvailable;
  table.DeleteDataRecord(r);
  instance.keySet->UpdateKeys(nullptr, instance.savedImage.data(), r, false);
  table.AdjustCount(kDataStatisticsIndex, -1);
  DeleteMemos(instance, r);
  instance.currentRecord = 0;
  return 0;
}

// Differs from ReadRecordNumber only in using up the HOLD when the record is missing. A read of
// one record ends there, while ReadNext goes on to the next candidate and still needs the request.
int32_t GetByNumber(VelmarixInstance& instance, uint32_t r) {
  const int32_t result = ReadRecordNumber(instance, r);
  if (result == filesvc::kRecordNotFound) DisarmHold(instance);
  return result;
}

// Reads into diskImage first and copies to the record buffer only once the record is found and, if
// asked for, held. On failure the program's buffer is untouched and there is no current record.
int32_t ReadRecordNumber(VelmarixInstance& instance, uint32_t r) {
  ReleaseRecord(instance);
  instance.currentRecord = 0;
  if (r == 0 || !instance.table->ReadDataRecord(r, instance.diskImage.data())) {
    return filesvc::kRecordNotFound;
  }
  if (HoldRequested(instance)) {
    // Leaving here skips ReadMemos, so a NOMEMO request is not consumed and still applies when the
    // read is retried for a held record.
    if (const int32_t error = HoldRecord(instance, r)) return error;
  }
  std::memcpy(instance.recordBuffer, instance.diskImage.data(), instance.recordLength);
  Remember(instance);
  instance.currentRecord = r;
  ReadMemos(instance, r);
  return 0;
}

// The value looked for is taken from the record buffer, so the program fills in the key's fields
// before the call; a successful read then overwrites them.
int32_t GetByKey(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key) {
  const std::optional<uint32_t> r = instance.keySet->FindByValue(key.number, Buffer(instance));
  if (!r) return NothingFound(instance);
  return GetByNumber(instance, *r);
}

int32_t CountRecords(VelmarixInstance& instance, filesvc::OperationArguments& args) {
  const std::optional<Statistics> stats = instance.table->ReadStatistics(kDataStatisticsIndex);
  args.value = stats ? static_cast<int32_t>(stats->count) : 0;
  return 0;
}

// A key without an encoder cannot be used and counts as having no entries, which is not an error.
int32_t CountEntries(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key,
                     filesvc::OperationArguments& args) {
  args.value = instance.keySet->encoder(key.number) == nullptr
                   ? 0
                   : static_cast<int32_t>(instance.keySet->CountEntries(key.number));
  return 0;
}

int32_t MoreRecordsThan(VelmarixInstance& instance, filesvc::OperationArguments& args) {
  const std::optional<Statistics> stats = instance.table->ReadStatistics(kDataStatisticsIndex);
  const int64_t count = stats ? stats->count : 0;
  // Strictly more: with 5 records in the table, asking for 5 gives 0 and asking for 4 gives 1.
  args.value = count > args.records ? 1 : 0;
  return 0;
}

// The current record's number is passed along so that the record is not reported as a duplicate of
// itself.
int32_t IsDuplicate(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key,
                    filesvc::OperationArguments& args) {
  args.value = instance.keySet->encoder(key.number) != nullptr &&
                       instance.keySet->IsDuplicate(key.number, Buffer(instance),
                                                    instance.currentRecord)
                   ? 1
                   : 0;
  return 0;
}

// Record 0 means no record and gives an empty string, which PositionRecord turns back into 0.
std::string FilePositionOf(uint32_t record) {
  if (record == 0) return {};
  const auto bytes = IdBytes(record);
  return std::string(bytes.begin(), bytes.end());
}

std::string FilePosition(const VelmarixInstance& instance) {
  return FilePositionOf(instance.currentRecord);
}

int32_t IsDuplicateAny(VelmarixInstance& instance, filesvc::OperationArguments& args) {
  // Without a current record (state bit 0x0002) any record counts.
  const uint32_t current = (instance.stateWord & 0x0002) != 0 ? instance.currentRecord : 0;
  args.value = 0;
  // Keys without an encoder are passed over, and the first duplicate found settles the answer.
  for (size_t i = 0; i < instance.keySet->size(); ++i) {
    if (instance.keySet->encoder(i) != nullptr &&
        instance.keySet->IsDuplicate(i, Buffer(instance), current)) {
      args.value = 1;
      break;
    }
  }
  return 0;
}

// Makes the given record current without reading it, then writes the buffer over it. A pointer of
// 0 or below becomes record 0, which PutRecord refuses as not available.
int32_t PutPointer(VelmarixInstance& instance, int32_t pointer) {
  instance.currentRecord = pointer > 0 ? static_cast<uint32_t>(pointer) : 0;
  return PutRecord(instance);
}

// Takes a position string as KeyPositionOf builds it: the record number, then the key's
// components. It rebuilds the index entry from them and looks that entry up.
int32_t RegetByKey(VelmarixInstance& instance, const filesvc::DriverKeyEntry& key,
                   const std::string& position) {
  const KeyEncoder* encoder = instance.keySet->encoder(key.number);
  const auto* bytes = reinterpret_cast<const uint8_t*>(position.data());
  std::vector<uint8_t> entry;
  // The order of these tests matters: the encoder is checked before its width is used, and the
  // length before any byte is read. With components 10 bytes wide, only a string of
  // kRecordNumberLength + 10 bytes passes.
  if (encoder == nullptr || position.size() != kRecordNumberLength + encoder->components_width() ||
      !encoder->MakeEntryFromComponents({bytes + kRecordNumberLength, encoder->components_width()},
                                        LoadBE32(bytes), &entry)) {
    return NothingFound(instance);
  }
  entry.resize(encoder->entry_key_length());
  const std::optional<FoundEntry> found = instance.keySet->EntryAt(key.number, entry);
  // The entry found must also carry the record number from the string; an entry of another record
  // counts as nothing found.
  if (!found || found->record != LoadBE32(bytes)) return NothingFound(instance);
  return GetByNumber(instance, found->record);
}

}  // namespace kv::engine
