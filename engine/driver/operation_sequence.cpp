// SET, RESET, NEXT, PREVIOUS, EOF, BOF and POSITIONkey: reading in order.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/driver/operation_handlers.h"
#include "engine/driver/record_holds.h"
#include "engine/store/record_catalogue.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/operations/operation_codes.h"

namespace kv::engine {

namespace {

using filesvc::DriverKeyEntry;

std::span<const uint8_t> Buffer(const VelmarixInstance& instance) {
  return {instance.recordBuffer, instance.recordLength};
}

// Pointers come in signed: 7 stays 7, while 0 and -7 both become 0, so a negative value never
// turns into a huge record number.
uint32_t Pointer(int32_t pointer) { return pointer > 0 ? static_cast<uint32_t>(pointer) : 0; }

// The record number a position string starts with.
uint32_t PositionRecord(const std::string& position) {
  // Checked before the load, which would otherwise read past the end of a short string.
  if (position.size() < kRecordNumberLength) return 0;
  return LoadBE32(reinterpret_cast<const uint8_t*>(position.data()));
}

// The entry key a RESETkey position names: its components, R its first bytes.
std::vector<uint8_t> PositionEntry(const KeyEncoder& key, const std::string& position) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(position.data());
  // A string too short for this key gives an empty entry, and so do components that cannot be made
  // into one.
  if (position.size() < kRecordNumberLength + key.components_width()) return {};
  std::vector<uint8_t> entry;
  if (!key.MakeEntryFromComponents({bytes + kRecordNumberLength, key.components_width()},
                                   LoadBE32(bytes), &entry)) {
    return {};
  }
  entry.resize(key.entry_key_length());
  return entry;
}

}  // namespace

// Only sets where reading starts; no record is read and the current record stays. ReadNext, Skip
// and AtBoundary then work from the sequence set up here.
int32_t SetSequence(VelmarixInstance& instance, int32_t opcode, const DriverKeyEntry* key,
                    const filesvc::OperationArguments& args) {
  KeySequence& sequence = instance.sequence;
  KeySet& keys = *instance.keySet;
  const int i = key != nullptr ? static_cast<int>(key->number) : kNoSequenceKey;
  const bool usable = key == nullptr || keys.encoder(key->number) != nullptr;
  // A key that cannot be used leaves no sequence at all, so an earlier SET does not stay in force.
  // The return also protects the cases below, which use the key's encoder without a test.
  if (!usable) {
    sequence.Clear();
    return 0;
  }
  switch (opcode) {
    case filesvc::kOpSETfile:
      sequence.StartRecordOrder();
      break;
    case filesvc::kOpSETfileptr:
      // Without a real pointer this is the same as SETfile: record order from its start.
      if (args.pointer <= 0) {
        sequence.StartRecordOrder();
      } else {
        sequence.StartFromRecord(Pointer(args.pointer));
      }
      break;
    case filesvc::kOpRESETfile:
      sequence.StartFromRecord(PositionRecord(args.position));
      break;
    case filesvc::kOpSETfilekey:
      // The start value comes from the record buffer as it is now, with record number 0 because no
      // record is named. The last argument is what sets this apart from SETkeykey.
      sequence.StartFromValue(i, keys.EntryKey(key->number, Buffer(instance), 0), true);
      break;
    case filesvc::kOpSETkey:
      sequence.StartKeyOrder(i);
      break;
    case filesvc::kOpSETkeyptr:
      if (args.pointer <= 0) {
        sequence.StartKeyOrder(i);
      } else {
        sequence.StartFromRecordThenKey(i, Pointer(args.pointer));
      }
      break;
    case filesvc::kOpSETkeykey:
      sequence.StartFromValue(i, keys.EntryKey(key->number, Buffer(instance), 0), false);
      break;
    case filesvc::kOpSETkeykeyptr:
      // Here the pointer becomes part of the entry key, so the start is one particular entry among
      // those with equal values.
      sequence.StartFromEntry(
          i, keys.EntryKey(key->number, Buffer(instance), Pointer(args.pointer)));
      break;
    case filesvc::kOpRESETkey:
      sequence.StartFromEntry(i, PositionEntry(*keys.encoder(key->number), args.position));
      break;
    default:
      break;
  }
  return 0;
}

// Tries candidates until one can be read. A HOLD request survives the skipped ones because
// ReadRecordNumber does not disarm it on a missing record.
int32_t ReadNext(VelmarixInstance& instance, bool forward) {
  KeySequence& sequence = instance.sequence;
  for (;;) {
    const std::optional<SequenceCandidate> candidate =
        sequence.Find(*instance.table, *instance.keySet, forward);
    if (!candidate) {
      // Nothing to read: the requests made for this read are used up.
      DisarmHold(instance);
      return filesvc::kRecordNotAvailable;
    }
    const int32_t result = ReadRecordNumber(instance, candidate->record);
    if (result == filesvc::kRecordNotFound) {
      // An entry whose record is gone: go on from it.
      sequence.Advance(*candidate, *instance.keySet, {});
      continue;
    }
    // Returned without Advance, so a record that could not be held is not passed over and can be
    // tried again.
    if (result != 0) return result;
    // Comes after the read, since the buffer must already contain the record the sequence moves on
    // from.
    sequence.Advance(*candidate, *instance.keySet, Buffer(instance));
    return 0;
  }
}

// Gives 1 when no candidate is left in the given direction. It reads no record and does not
// advance, so the next read still starts from the same place.
int32_t AtBoundary(VelmarixInstance& instance, bool forward) {
  return instance.sequence.Find(*instance.table, *instance.keySet, forward) ? 0 : 1;
}

// Lays out the record number in big-endian order, then the components. PositionEntry and
// RegetByKey take the string apart in the same way, so the three must change together.
std::string KeyPositionOf(const KeyEncoder& encoder, uint32_t record,
                          std::span<const uint8_t> image) {
  std::string position(kRecordNumberLength + encoder.components_width(), '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(position.data());
  StoreBE32(bytes, record);
  if (!encoder.EncodeComponents(image, bytes + kRecordNumberLength)) return {};
  return position;
}

// Built from the saved image, not the record buffer, so changes the program has made but not yet
// written do not alter the position.
std::string KeyPosition(VelmarixInstance& instance, const DriverKeyEntry& key) {
  const KeyEncoder* encoder = instance.keySet->encoder(key.number);
  if (encoder == nullptr || instance.currentRecord == 0) return {};
  return KeyPositionOf(*encoder, instance.currentRecord, instance.savedImage);
}

// Keeps what is needed to build the position later, when the current record may be another one.
// The encoder is kept as a pointer, so the key set must still exist when NotedReadPosition is
// called.
void NoteReadPosition(VelmarixInstance& instance, const DriverKeyEntry* key) {
  VelmarixInstance::NotedPosition& noted = instance.notedPosition;
  noted.record = instance.currentRecord;
  noted.encoder = key != nullptr ? instance.keySet->encoder(key->number) : nullptr;
  // A null encoder alone would be ambiguous: with no key it means record order, with a key it
  // means the key is unusable. This flag separates the two.
  noted.none = instance.currentRecord == 0 || (key != nullptr && noted.encoder == nullptr);
  if (!noted.none && noted.encoder != nullptr) {
    noted.image.assign(instance.savedImage.begin(), instance.savedImage.end());
  }
}

std::string NotedReadPosition(const VelmarixInstance& instance) {
  const VelmarixInstance::NotedPosition& noted = instance.notedPosition;
  if (noted.none) return {};
  if (noted.encoder == nullptr) return FilePositionOf(noted.record);
  return KeyPositionOf(*noted.encoder, noted.record, noted.image);
}

int32_t Skip(VelmarixInstance& instance, int32_t count) {
  const bool forward = count > 0;
  std::vector<uint8_t> record(instance.recordLength);
  // Widened before the sign is changed, because the lowest int32_t has no positive counterpart in
  // 32 bits. A count of -3 gives three steps backwards, and 0 gives none.
  for (int64_t n = count < 0 ? -int64_t{count} : count; n > 0; --n) {
    const std::optional<SequenceCandidate> candidate =
        instance.sequence.Find(*instance.table, *instance.keySet, forward);
    // Running out of records ends the skip early and is not an error.
    if (!candidate) break;
    // Only the position moves; the record is read for the modes whose
    // position is made from it, never into the record buffer.
    if (!instance.table->ReadDataRecord(candidate->record, record.data())) record.clear();
    instance.sequence.Advance(*candidate, *instance.keySet, record);
    // Restores the full length after a failed read emptied the vector, so the next ReadDataRecord
    // has room to write into.
    record.resize(instance.recordLength);
  }
  return 0;
}

}  // namespace kv::engine
