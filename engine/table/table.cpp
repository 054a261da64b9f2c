#include "engine/table/table.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <cstring>

#include "engine/store/engine_fault.h"
#include "filesvc/values/data_types.h"
#include "platform/charset.h"

namespace kv::engine {

namespace {

using filesvc::DataType;
using filesvc::TypeNumber;

// The bytes of a text field that hold its text.
std::span<uint8_t> TextBytes(const TextField& field, uint8_t* record) {
  uint8_t* start = record + field.offset;
  if (field.type == TypeNumber(DataType::CSTRING)) {
    const auto* end = static_cast<uint8_t*>(std::memchr(start, 0, field.size));
    return {start, end == nullptr ? field.size : static_cast<size_t>(end - start)};
  }
  if (field.type == TypeNumber(DataType::PSTRING)) {
    if (field.size == 0) return {};
    const size_t length = std::min<size_t>(start[0], field.size - 1);
    return {start + 1, length};
  }
  return {start, field.size};
}

}  // namespace

void EnterWriterMode(PhysicalFile& file) {
  if (!file.read_mode()) return;
  if ((file.open_mode() & kAccessMask) == 0) Fault(kFaultNotWritable);
  // The operation lock was taken as a reader; the next page access takes it
  // again as the writer.
  file.ReleaseOperationLock();
  file.set_read_mode(false);
}

void LeaveWriterMode(PhysicalFile& file) {
  if (file.in_transaction()) return;  // its changes wait for the transaction's end
  if (!file.modified()) file.set_read_mode(true);
  file.ReleaseOperationLock();
}

Table::Table(PhysicalFile* file, uint32_t number, uint32_t record_length, bool oem,
             const filesvc::CollationTables& collation, std::vector<TextField> text_fields)
    : file_(file),
      tree_(file),
      number_(number),
      record_length_(record_length),
      oem_(oem),
      collation_(collation),
      text_fields_(std::move(text_fields)) {}

uint32_t Table::NewRecordNumber() {
  EnterWriterMode(*file_);
  return IdValue(file_->NextId());
}

std::vector<uint8_t> Table::ToStored(std::span<const uint8_t> record) const {
  std::vector<uint8_t> stored(record.begin(), record.end());
  ToStoredInPlace(stored.data());
  return stored;
}

void Table::ToStoredInPlace(uint8_t* record) const {
  if (!oem_) return;
  for (const TextField& field : text_fields_) {
    const std::span<uint8_t> text = TextBytes(field, record);
    platform::AnsiToOem(text.data(), text.size());
  }
}

void Table::FromStored(uint8_t* record) const {
  if (!oem_) return;
  for (const TextField& field : text_fields_) {
    const std::span<uint8_t> text = TextBytes(field, record);
    platform::OemToAnsi(text.data(), text.size());
  }
}

void Table::CheckLength(const TreeRecord* r) const {
  if (r->data().size() != record_length_) Fault(kFaultDataRecordLength);
}

TreeRecord* Table::FindData(uint32_t r, KeyView key) {
  // A writer reads a record to change it next, and finds it again through
  // the hint; its leaves stay free of the directory's attachments.
  if (!file_->read_mode()) return tree_.FindExactHinted(key, data_hint_);
  // The header check comes first: a change by another process drops the
  // cache, and with it the directory's leaves. A failed check is the
  // descent's to report, as it always was.
  if (file_->RefreshHeader(true) == HeaderCheck::kOk) {
    if (TreeRecord* found = data_leaves_.Find(*file_, r, key)) return found;
  }
  TreeRecord* found = tree_.FindExact(key);
  if (found != nullptr) data_leaves_.Learn(number_, r, found);
  return found;
}

bool Table::HasDataRecord(uint32_t r) {
  const auto key = DataRecordKey(number_, r);
  return FindData(r, key) != nullptr;
}

bool Table::ReadDataRecord(uint32_t r, uint8_t* out) {
  const auto key = DataRecordKey(number_, r);
  const TreeRecord* found = FindData(r, key);
  if (found == nullptr) return false;
  CheckLength(found);
  std::memcpy(out, found->data().data(), record_length_);
  FromStored(out);
  return true;
}

// The key, then the stored form of the record, written into the new record
// where they will stay.
TreeRecord* Table::MakeDataRecord(uint32_t r, std::span<const uint8_t> record) const {
  const auto key = DataRecordKey(number_, r);
  TreeRecord* made = TreeRecord::MakeZeroed(key.size() + record_length_, key.size());
  uint8_t* const bytes = made->mutable_bytes();
  std::memcpy(bytes, key.data(), key.size());
  std::memcpy(bytes + key.size(), record.data(), record_length_);
  ToStoredInPlace(bytes + key.size());
  return made;
}

void Table::InsertDataRecord(uint32_t r, std::span<const uint8_t> record) {
  EnterWriterMode(*file_);
  tree_.Insert(MakeDataRecord(r, record));
}

void Table::AppendDataRecord(uint32_t r, std::span<const uint8_t> record) {
  EnterWriterMode(*file_);
  tree_.InsertAppending(MakeDataRecord(r, record));
}

bool Table::ReplaceDataRecord(uint32_t r, std::span<const uint8_t> record) {
  EnterWriterMode(*file_);
  const auto key = DataRecordKey(number_, r);
  TreeRecord* found = tree_.FindExactHinted(key, data_hint_);
  if (found == nullptr) return false;
  const std::vector<uint8_t> stored = ToStored(record.first(record_length_));
  if (OverwriteData(found, stored)) return true;
  tree_.Delete(found);
  InsertDataRecord(r, record);
  return true;
}

// A record's data of the same length is replaced where it lies: the record
// keeps its place, its cursors and its page's size, so only the page becomes
// dirty. The bytes the file gets are the same as by a delete and an insert.
bool Table::OverwriteData(TreeRecord* found, std::span<const uint8_t> data) {
  if (found->length() != found->key_length() + data.size() || found->page() == nullptr) return false;
  std::memcpy(found->mutable_bytes() + found->key_length(), data.data(), data.size());
  file_->MarkDirty(found->page());
  return true;
}

bool Table::DeleteDataRecord(uint32_t r) {
  EnterWriterMode(*file_);
  const auto key = DataRecordKey(number_, r);
  TreeRecord* found = tree_.FindExactHinted(key, data_hint_);
  if (found == nullptr) return false;
  tree_.Delete(found);
  return true;
}

std::optional<uint32_t> Table::DataRecordAfter(uint32_t r) {
  const auto key = DataRecordKey(number_, r);
  const TreeRecord* found = tree_.FindFirstAbove(key);
  if (found == nullptr) return std::nullopt;
  const auto parsed = ParseRecordKey(found->key());
  if (!parsed || parsed->kind != RecordKind::kDataRecord || parsed->table != number_) {
    return std::nullopt;
  }
  return parsed->record;
}

std::optional<uint32_t> Table::DataRecordBefore(uint32_t r) {
  std::vector<uint8_t> key;
  if (r == 0xFFFFFFFF) {
    // Below the statistics: above every data record of the table.
    const auto stats = StatisticsKey(number_, 0);
    key.assign(stats.begin(), stats.begin() + kTableNumberLength + 1);
  } else {
    const auto exact = DataRecordKey(number_, r);
    key.assign(exact.begin(), exact.end());
  }
  const TreeRecord* found = tree_.FindLastBelow(key);
  if (found == nullptr) return std::nullopt;
  const auto parsed = ParseRecordKey(found->key());
  if (!parsed || parsed->kind != RecordKind::kDataRecord || parsed->table != number_) {
    return std::nullopt;
  }
  return parsed->record;
}

std::optional<Statistics> Table::ReadStatistics(uint8_t index) {
  const auto key = StatisticsKey(number_, index);
  const TreeRecord* found = tree_.FindExactRemembered(key, index);
  if (found == nullptr) return std::nullopt;
  const std::optional<Statistics> stats = DecodeStatistics(found->data());
  if (!stats) Fault(kFaultStatisticsLength);
  return stats;
}

void Table::WriteStatistics(uint8_t index, const Statistics& stats) {
  EnterWriterMode(*file_);
  const auto key = StatisticsKey(number_, index);
  const auto data = EncodeStatistics(stats);
  TreeRecord* found = tree_.FindExactRemembered(key, index);
  if (found != nullptr && OverwriteData(found, data)) return;
  if (found != nullptr) tree_.Delete(found);
  std::vector<uint8_t> bytes(key.begin(), key.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  tree_.Insert(TreeRecord::Make(bytes, key.size()));
}

bool Table::AdjustCount(uint8_t index, int delta) {
  EnterWriterMode(*file_);
  const auto key = StatisticsKey(number_, index);
  TreeRecord* found = tree_.FindExactRemembered(key, index);
  if (found == nullptr) return false;
  std::optional<Statistics> stats = DecodeStatistics(found->data());
  if (!stats) Fault(kFaultStatisticsLength);
  stats->count = static_cast<uint32_t>(static_cast<int64_t>(stats->count) + delta);
  const auto data = EncodeStatistics(*stats);
  if (!OverwriteData(found, data)) WriteStatistics(index, *stats);
  return true;
}

}  // namespace kv::engine
