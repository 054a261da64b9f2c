#include "engine/table/table_store.h"
#include "engine/store/faults.h"

#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/store/record_catalogue.h"
#include "engine/table/table_declaration.h"

namespace kv::engine {

namespace {

void InsertRecord(RecordTree& tree, std::span<const uint8_t> key, std::span<const uint8_t> data) {
  std::vector<uint8_t> bytes(key.begin(), key.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  tree.Insert(TreeRecord::Make(bytes, key.size()));
}

// The stored blocks of table T's definition, each copied out of the tree.
DefinitionBlocks StoredBlocks(RecordTree& tree, uint32_t table, std::vector<uint8_t>* buffer) {
  return [&tree, table, buffer](uint16_t block) -> std::optional<std::span<const uint8_t>> {
    const auto key = DefinitionBlockKey(table, block);
    const TreeRecord* found = tree.FindExact(key);
    if (found == nullptr) return std::nullopt;
    buffer->assign(found->data().begin(), found->data().end());
    return std::span<const uint8_t>(*buffer);
  };
}

}  // namespace

std::optional<uint32_t> FindTableNumber(RecordTree& tree, const std::string& upper_name) {
  const std::vector<uint8_t> key = TableNameKey(upper_name);
  const TreeRecord* found = tree.FindExact(key);
  if (found == nullptr) return std::nullopt;
  const std::optional<uint32_t> table = DecodeTableNameData(found->data());
  if (!table) Fault(kFaultNameRecordLength);
  return table;
}

uint32_t CreateTable(RecordTree& tree, const std::string& upper_name,
                     const TableDefinition& definition, size_t key_count,
                     const filesvc::CollationTables& collation, bool oem) {
  const std::vector<uint8_t> name_key = TableNameKey(upper_name);
  if (TreeRecord* old = tree.FindExact(name_key); old != nullptr) {
    const std::optional<uint32_t> old_table = DecodeTableNameData(old->data());
    tree.Delete(old);
    if (old_table) DeleteTableRecords(tree, *old_table);
  }
  const uint32_t table = IdValue(tree.file()->NextId());
  InsertRecord(tree, name_key, EncodeTableNameData(table));
  WriteTableRecords(tree, table, definition, key_count, collation, oem);
  return table;
}

void WriteTableRecords(RecordTree& tree, uint32_t table, const TableDefinition& definition,
                       size_t key_count, const filesvc::CollationTables& collation, bool oem) {
  const DefinitionResult<std::vector<uint8_t>> stream = EncodeDefinitionStream(definition);
  if (!stream.ok()) Fault(kFaultDefinitionTooLarge);
  const std::vector<std::span<const uint8_t>> blocks = DefinitionStreamBlocks(stream.value());
  for (size_t n = 0; n < blocks.size(); ++n) {
    InsertRecord(tree, DefinitionBlockKey(table, static_cast<uint16_t>(n)), blocks[n]);
  }
  InsertRecord(tree, CollationKey(table), EncodeCollationRecord(collation, oem));
  InsertRecord(tree, StatisticsKey(table, kDataStatisticsIndex), EncodeStatistics({}));
  for (size_t k = 0; k < key_count; ++k) {
    InsertRecord(tree, StatisticsKey(table, static_cast<uint8_t>(k)), EncodeStatistics({}));
  }
}

int32_t CheckStoredDefinition(RecordTree& tree, uint32_t table, const TableDefinition& declared,
                              bool decimal_check) {
  std::vector<uint8_t> buffer;
  CompareOptions options;
  options.decimal_check = decimal_check;
  const auto result = CompareDefinitionStream(StoredBlocks(tree, table, &buffer), declared, options);
  if (!result.ok()) Fault(kFaultDefinitionUnreadable);
  if (!result.value()) return 0;
  return PostDefinitionMismatch(*result.value());
}

std::optional<StoredCollation> ReadStoredCollation(RecordTree& tree, uint32_t table) {
  const auto key = CollationKey(table);
  const TreeRecord* found = tree.FindExact(key);
  if (found == nullptr) return std::nullopt;
  std::optional<StoredCollation> stored = DecodeCollationRecord(found->data());
  if (!stored) Fault(kFaultCollationLength);
  return stored;
}

void DeleteTableRecords(RecordTree& tree, uint32_t table) {
  // From the last record of the table backwards: below T + 1.
  const auto next = TablePrefix(table + 1);
  for (;;) {
    TreeRecord* last = tree.FindLastBelow(next);
    if (last == nullptr || last->key().size() < kTableNumberLength ||
        LoadBE32(last->key().data()) != table) {
      return;
    }
    tree.Delete(last);
  }
}

}  // namespace kv::engine
