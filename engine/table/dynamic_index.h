// DynamicIndex: the entries of one dynamic index of an open table.
//
// A dynamic index is an INDEX declared without components; a build gives it
// its components at run time (BUILDdyn, BUILDdynfilter). Its entries and its
// statistics record live in a memory-only tree of its own, never in the data
// file: they are made by the build, read like any key's, and go with the
// DynamicIndex (at the next build, EMPTY or CLOSE). Entries have the layout
// of a file key's (table number, key number, components, record number), so
// the key reading code serves both.
//
// The index keeps its own copy of the table's collation tables.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/table/key_encoding.h"
#include "engine/store/physical_file.h"
#include "engine/table/table.h"

namespace kv::engine {

class DynamicIndex {
 public:
  // An empty index (count 0, complete) over `table` with these components;
  // nullptr when they cannot be encoded (outside the record, too wide).
  static std::unique_ptr<DynamicIndex> Make(const Table& table, uint8_t key_number,
                                            uint8_t attributes,
                                            std::vector<KeyComponentField> components);
  DynamicIndex(const DynamicIndex&) = delete;
  DynamicIndex& operator=(const DynamicIndex&) = delete;

  // The table view of the memory-only tree: its entries and statistics.
  Table& entries() { return *entries_; }
  const KeyEncoder& encoder() const { return *encoder_; }

 private:
  DynamicIndex() = default;

  std::unique_ptr<PhysicalFile> file_;
  std::unique_ptr<Table> entries_;
  std::optional<KeyEncoder> encoder_;
};

}  // namespace kv::engine
