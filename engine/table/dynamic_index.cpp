/*
 * Builds an empty dynamic index: a memory-only file, a table view over it that takes its settings
 * from the real table, and an encoder for the entries.
 */
#include "engine/table/dynamic_index.h"

#include <utility>

namespace kv::engine {

std::unique_ptr<DynamicIndex> DynamicIndex::Make(const Table& table, uint8_t key_number,
                                                 uint8_t attributes,
                                                 std::vector<KeyComponentField> components) {
  std::unique_ptr<DynamicIndex> index(new DynamicIndex);
  index->file_ = PhysicalFile::MakeMemoryOnly();
  // The entries never reach a file, so no text is converted on their way.
  index->entries_ = std::make_unique<Table>(index->file_.get(), table.number(),
                                            table.record_length(), table.oem(),
                                            table.collation(), std::vector<TextField>{});
  // The encoder keeps a pointer to the collation tables, so it is given those of entries_, which
  // this index owns. The index bit makes entries end with the record number.
  index->encoder_ = KeyEncoder::Make(table.number(), key_number,
                                     attributes | kKeyAttrIndex | kKeyAttrDynamic,
                                     std::move(components), table.record_length(),
                                     index->entries_->collation(), table.oem());
  if (!index->encoder_) return nullptr;
  index->entries_->WriteStatistics(key_number, Statistics{});
  return index;
}

}  // namespace kv::engine
