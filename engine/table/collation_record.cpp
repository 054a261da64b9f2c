// Collation record codec; the layout is in collation_record.h.
#include "engine/table/collation_record.h"

#include <cstring>

namespace kv::engine {

// Byte 0 holds the flag and the tables follow from byte 1 as a raw memory copy, so their in-memory
// layout is the stored format.
std::array<uint8_t, kCollationRecordDataLength> EncodeCollationRecord(
    const filesvc::CollationTables& tables, bool oem) {
  std::array<uint8_t, kCollationRecordDataLength> data{};
  data[0] = oem ? 1 : 0;
  std::memcpy(data.data() + 1, &tables, filesvc::kCollationTablesSize);
  return data;
}

// Data of another length yields nullopt before anything is read; any nonzero flag byte counts as
// oem.
std::optional<StoredCollation> DecodeCollationRecord(std::span<const uint8_t> data) {
  if (data.size() != kCollationRecordDataLength) return std::nullopt;
  StoredCollation out;
  out.oem = data[0] != 0;
  std::memcpy(&out.tables, data.data() + 1, filesvc::kCollationTablesSize);
  return out;
}

}  // namespace kv::engine
