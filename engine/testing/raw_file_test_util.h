// A Velmarix file as it lies on disk, for tests that look at the records
// an operation left: the header's counter and every record, read at once
// through the page store and closed again, so that no lock of the file stays
// behind. Included by *_test.cpp files only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"

namespace kv::engine::test_support {

struct StoredRecord {
  std::vector<uint8_t> key;
  std::vector<uint8_t> data;
};

// A file as it lies on disk: its header and its records, read at once and
// closed again, so that no lock of it stays behind.
class RawFile {
 public:
  explicit RawFile(const std::string& path) {
    TransactionalFile file;
    EXPECT_EQ(file.Open(path, kShareDenyNone, ""), 0) << path;
    last_id_ = IdValue(file.header().lastId);
    RecordTree tree(&file);
    std::vector<uint8_t> after;
    for (const TreeRecord* r; (r = tree.FindFirstAbove(after)) != nullptr;) {
      records_.push_back({{r->key().begin(), r->key().end()}, {r->data().begin(), r->data().end()}});
      after = records_.back().key;
    }
  }

  uint32_t LastId() const { return last_id_; }

  std::optional<uint32_t> Table(const std::string& name) const {
    const std::vector<uint8_t> key = TableNameKey(name);
    for (const StoredRecord& r : records_) {
      if (r.key == key) return DecodeTableNameData(r.data);
    }
    return std::nullopt;
  }

  // Every record whose key starts with T, in key order.
  std::vector<StoredRecord> RecordsOf(uint32_t table) const {
    std::vector<StoredRecord> out;
    for (const StoredRecord& r : records_) {
      if (r.key.size() >= 5 && r.key[0] < kTableNameTag && LoadBE32(r.key.data()) == table) {
        out.push_back(r);
      }
    }
    return out;
  }

  // The record numbers of the table's data records.
  std::vector<uint32_t> DataNumbers(uint32_t table) const {
    std::vector<uint32_t> out;
    for (const StoredRecord& r : RecordsOf(table)) {
      const auto k = ParseRecordKey(r.key);
      if (k && k->kind == RecordKind::kDataRecord) out.push_back(k->record);
    }
    return out;
  }

 private:
  uint32_t last_id_ = 0;
  std::vector<StoredRecord> records_;
};

}  // namespace kv::engine::test_support
