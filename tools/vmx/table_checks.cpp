// The table-level checks of vmx check.
#include "tools/vmx/table_checks.h"

#include <set>

namespace kv::vmx {
namespace {

using Problems = std::vector<std::string>;

// Compares one stored count with the one the scan made. A missing statistics record is a problem
// even when the counted number is 0; a stored 5 against 4 records found gives "statistics count 5,
// but 4 in the file".
void CheckCount(const std::string& what, const TableRecords& t, uint8_t index, uint64_t counted,
                Problems& out) {
  const auto it = t.statistics.find(index);
  if (it == t.statistics.end()) {
    out.push_back(what + ": no statistics record");
  } else if (it->second.count != counted) {
    out.push_back(what + ": statistics count " + std::to_string(it->second.count) +
                  ", but " + std::to_string(counted) + " in the file");
  }
}

// Looks from both sides: first each key of the definition against its statistics, then the entries
// found against the definition. With two keys defined, entries of key 2 are caught by the second
// loop alone.
void CheckKeys(const std::string& table, const TableRecords& t, size_t key_count,
               Problems& out) {
  for (size_t k = 0; k < key_count; ++k) {
    const auto n = static_cast<uint8_t>(k);
    const auto it = t.key_entries.find(n);
    // The scan makes no item for a key without entries, so a missing item counts as 0.
    CheckCount(table + " key " + std::to_string(k), t, n,
               it == t.key_entries.end() ? 0 : it->second, out);
  }
  for (const auto& [n, entries] : t.key_entries) {
    if (n >= key_count) {
      out.push_back(table + ": " + std::to_string(entries) + " entries of key " +
                    std::to_string(n) + ", which the definition lacks");
    }
  }
}

// The data records are checked first because that needs no definition. The keys come last, as
// their number is known only from a definition that could be read; without one the entries are not
// judged.
void CheckTable(const std::string& table, const TableRecords& t, Problems& out) {
  CheckCount(table + " data records", t, engine::kDataStatisticsIndex, t.data_records, out);
  if (t.definition_blocks.empty()) {
    out.push_back(table + ": no definition");
    return;
  }
  const auto read = ReadDefinition(t);
  if (!read.ok()) {
    out.push_back(table + ": definition unreadable: " + read.error().Describe());
    return;
  }
  CheckKeys(table, t, read.value().definition.keys.size(), out);
}

}  // namespace

// Reports the bad records, then goes from names to table numbers, and last from table numbers back
// to names, so that a gap on either side is found.
std::vector<std::string> CheckTables(const RecordScan& scan) {
  Problems out;
  for (const BadRecord& r : scan.bad_records) {
    out.push_back("record " + HexKey(r.key) + ": " + r.reason);
  }
  std::set<uint32_t> named;
  for (const auto& [name, numbers] : scan.names) {
    const std::string table = "table " + name;
    if (numbers.size() > 1) out.push_back(table + ": more than one name record");
    for (uint32_t number : numbers) {
      // With A and B both naming number 7, B gets the line, since the names come in sorted order.
      // The table is still checked under each name.
      if (!named.insert(number).second) {
        out.push_back(table + ": number " + std::to_string(number) + " named twice");
      }
      const auto it = scan.tables.find(number);
      // Name records are kept in scan.names and make no table entry, so a name with nothing behind
      // it ends up here.
      if (it == scan.tables.end()) {
        out.push_back(table + ": no records of number " + std::to_string(number));
        continue;
      }
      CheckTable(table, it->second, out);
    }
  }
  // Tables left unnamed get this one line; their counts and definitions are not looked into.
  for (const auto& [number, t] : scan.tables) {
    if (named.count(number) == 0) {
      out.push_back("table number " + std::to_string(number) + ": records without a name record");
    }
  }
  return out;
}

}  // namespace kv::vmx
