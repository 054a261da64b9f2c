// The table-level checks: first what the scan's counts show, then one walk
// over each table's stretch of the tree for its entries and segments.
#include "engine/check/table_checker.h"

#include <algorithm>
#include <optional>
#include <set>
#include <variant>

#include "engine/store/engine_fault.h"
#include "engine/check/integrity_checker.h"
#include "engine/table/key_encoding.h"
#include "engine/table/memo_segments.h"
#include "engine/store/record_tree.h"
#include "engine/table/table.h"
#include "filesvc/environment/collation_tables.h"
#include "filesvc/values/data_types.h"

namespace kv::engine {
namespace {

using Problems = std::vector<std::string>;

// A badly damaged table would otherwise give one line per record.
constexpr size_t kMaxTableProblems = 200;

// Identifiers are issued by counting lastId up: one above it would be issued
// again, and the record (or table) made with it would collide with this one.
std::optional<std::string> AboveLastId(const PhysicalFile& file, uint32_t id) {
  const uint32_t last = IdValue(file.header().lastId);
  // An identifier equal to lastId is fine: with a lastId of 7, 7 passes and 8 is reported.
  if (id <= last) return std::nullopt;
  return "lies above the last identifier issued (lastId " + std::to_string(last) +
         "): a new record would be given that number again";
}

// Compares a stored count with what the scan counted. A missing statistics record is a problem of
// its own, even when nothing was counted.
void CheckCount(const std::string& what, const TableRecords& t, uint8_t index, uint64_t counted,
                Problems& out) {
  const auto it = t.statistics.find(index);
  if (it == t.statistics.end()) {
    out.push_back(what + ": no statistics record");
  } else if (it->second.count != counted) {
    out.push_back(what + ": statistics count " + std::to_string(it->second.count) + ", but " +
                  std::to_string(counted) + " in the file");
  }
}

// Goes both ways: from each key of the definition to the entries counted, then from the entries
// back to the definition. With three keys defined, entries of key 5 are seen only by the second
// loop.
void CheckKeyCounts(const std::string& table, const TableRecords& t,
                    const std::vector<DefinitionKey>& keys, Problems& out) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const auto n = static_cast<uint8_t>(k);
    const auto it = t.key_entries.find(n);
    const uint64_t entries = it == t.key_entries.end() ? 0 : it->second;
    if ((keys[k].attributes & kKeyAttrDynamic) != 0) {
      // A dynamic index lives in memory; the file holds none of its entries.
      if (entries != 0) {
        out.push_back(table + " key " + std::to_string(k) + ": " + std::to_string(entries) +
                      " entries of a dynamic index in the file");
      }
      continue;
    }
    CheckCount(table + " key " + std::to_string(k), t, n, entries, out);
  }
  for (const auto& [n, entries] : t.key_entries) {
    if (n >= keys.size()) {
      out.push_back(table + ": " + std::to_string(entries) + " entries of key " +
                    std::to_string(n) + ", which the definition lacks");
    }
  }
}

std::vector<TextField> TextFieldsOf(const TableDefinition& d) {
  std::vector<TextField> fields;
  for (const DefinitionField& f : d.fields) {
    if (f.overlaid != 0 || !filesvc::IsStringType(f.type) || f.element_count == 0) continue;
    const uint32_t element = f.size / f.element_count;
    for (uint32_t e = 0; e < f.element_count; ++e) {
      // An array gives one text field per element: 30 bytes in 3 elements at offset 10 give
      // offsets 10, 20 and 30 with size 10.
      fields.push_back({f.type, f.offset + e * element, element});
    }
  }
  return fields;
}

std::vector<KeyComponentField> ComponentsOf(const TableDefinition& d, const DefinitionKey& key) {
  std::vector<KeyComponentField> components;
  for (const DefinitionComponent& c : key.components) {
    const DefinitionField& f = d.fields[c.field];  // the reader checked the number
    // For an array the component covers its first element: 40 bytes in 4 elements give size 10 at
    // the field's own offset. Counts of 0 and 1 take the whole size, which also keeps 0 from being
    // a divisor.
    const uint32_t size = f.element_count > 1 ? f.size / f.element_count : f.size;
    components.push_back({f.type, f.offset, size, f.places, c.descending != 0});
  }
  return components;
}

// One table's walk: its key entries against its data records, its data
// records against its keys, its memo segments.
class TableWalk {
 public:
  // Keeps references to the scan's records, the definition and the problem list, so they must
  // outlive the walk. Members are initialized in the order they are declared: table_ takes oem_
  // and collation_, so these two must stay before it.
  TableWalk(PhysicalFile& file, std::string name, uint32_t number, const TableRecords& records,
            const TableDefinition& definition, Problems& out)
      : tree_(&file),
        name_(std::move(name)),
        number_(number),
        records_(records),
        definition_(definition),
        collation_(CollationOf(records)),
        oem_(records.collation && records.collation->oem),
        table_(&file, number, definition.record_length, oem_, collation_,
               TextFieldsOf(definition)),
        out_(out) {}

  void Run() {
    MakeEncoders();
    const auto prefix = TablePrefix(number_);
    std::vector<uint8_t> key(prefix.begin(), prefix.end());
    for (;;) {
      // Each step searches anew for the first key above the last one, so nothing has to stay valid
      // while a visit reads other pages. The keys of one table lie together, and the first without
      // the prefix ends the walk.
      const TreeRecord* r = tree_.FindFirstAbove(KeyView(key));
      if (r == nullptr || r->key().size() < prefix.size() ||
          !std::equal(prefix.begin(), prefix.end(), r->key().begin())) {
        break;
      }
      key.assign(r->key().begin(), r->key().end());
      const std::vector<uint8_t> data(r->data().begin(), r->data().end());
      // From here on `r` may be gone: the checks below read other pages.
      Visit(key, data);
      if (out_.size() >= kMaxTableProblems) {
        out_.push_back(name_ + ": more problems not listed");
        return;
      }
    }
    // A memo is closed by the first segment of the next one, and the last memo has none after it.
    FinishMemo();
  }

 private:
  // Static because the constructor calls it before the object is complete. A table without a
  // collation record gets the tables that GetCollationTables supplies.
  static filesvc::CollationTables CollationOf(const TableRecords& records) {
    if (records.collation) return records.collation->tables;
    filesvc::CollationTables tables;
    filesvc::GetCollationTables(&tables);
    return tables;
  }

  void Problem(const std::string& text) { out_.push_back(name_ + " " + text); }

  void MakeEncoders() {
    for (size_t k = 0; k < definition_.keys.size(); ++k) {
      const DefinitionKey& key = definition_.keys[k];
      if ((key.attributes & kKeyAttrDynamic) != 0) {
        // An empty place keeps encoders_ in step with the key numbers, which index it later.
        encoders_.emplace_back(std::nullopt);
        continue;
      }
      encoders_.push_back(KeyEncoder::Make(number_, static_cast<uint8_t>(k), key.attributes,
                                           ComponentsOf(definition_, key),
                                           definition_.record_length, collation_, oem_));
      if (!encoders_.back()) Problem("key " + std::to_string(k) + ": its components cannot be encoded");
    }
  }

  // The completeness mark of key k: 0 when the key must be complete.
  uint32_t Mark(size_t k) const {
    const auto it = records_.statistics.find(static_cast<uint8_t>(k));
    return it == records_.statistics.end() ? 0 : it->second.second;
  }
  // With a mark of 50, records below 50 are checked strictly and 50 and above are let pass, in
  // both directions of the check. A mark of 0 lets none pass.
  bool MayBeStale(size_t k, uint32_t r) const {
    const uint32_t mark = Mark(k);
    return mark != 0 && r >= mark;
  }

  // The record as the program reads it, or nullopt; *exists says whether a
  // data record of that number is there at all (one of the wrong length is
  // reported where it is visited).
  std::optional<std::vector<uint8_t>> ReadRecord(uint32_t r, bool* exists = nullptr) {
    const TreeRecord* found = tree_.FindExact(KeyView(DataRecordKey(number_, r)));
    // Set before the length is looked at, so a record of the wrong length still counts as
    // existing.
    if (exists != nullptr) *exists = found != nullptr;
    if (found == nullptr) return std::nullopt;
    if (found->data().size() != definition_.record_length) return std::nullopt;
    std::vector<uint8_t> record(definition_.record_length);
    if (!table_.ReadDataRecord(r, record.data())) return std::nullopt;
    return record;
  }

  void Visit(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
    const std::optional<RecordKey> k = ParseRecordKey(key);
    if (!k) return;  // listed by the scan
    switch (k->kind) {
      case RecordKind::kKeyEntry: VisitEntry(*k, key, data); break;
      case RecordKind::kDataRecord: VisitData(k->record, data); break;
      case RecordKind::kMemoSegment: VisitSegment(*k, key, data); break;
      default: break;
    }
  }

  // Checks an entry against its record by building the entry the record should have and comparing
  // all bytes. It finds surplus and wrong entries; VisitData finds missing ones.
  void VisitEntry(const RecordKey& k, const std::vector<uint8_t>& key,
                  const std::vector<uint8_t>& data) {
    const size_t n = k.key_number;
    if (n >= encoders_.size() || !encoders_[n]) return;  // counted by the scan checks
    const KeyEncoder& encoder = *encoders_[n];
    const std::string where = "key " + std::to_string(n) + " entry " + HexBytes(key);
    // Part of an entry may lie in the record's data, so both the key's length and the total must
    // fit before the record number is taken out.
    if (key.size() != encoder.entry_key_length() ||
        key.size() + data.size() != encoder.entry_length()) {
      Problem(where + ": wrong length for the key");
      return;
    }
    const uint32_t r = *KeyEntryRecordNumber(key, data);
    // Asked before the record is read: a key that may be stale gives no problem even when its
    // record is gone.
    if (MayBeStale(n, r)) return;
    bool exists = false;
    const std::optional<std::vector<uint8_t>> record = ReadRecord(r, &exists);
    if (!record) {
      if (!exists) Problem(where + ": record " + std::to_string(r) + " does not exist");
      return;
    }
    std::vector<uint8_t> expected;
    if (encoder.OmitsRecord(*record) || !encoder.MakeEntry(*record, r, &expected)) {
      Problem(where + ": record " + std::to_string(r) + " gets no entry in this key");
      return;
    }
    std::vector<uint8_t> stored = key;
    stored.insert(stored.end(), data.begin(), data.end());
    if (stored != expected) {
      Problem(where + ": does not match record " + std::to_string(r) + " (expected " +
              HexBytes(expected) + ")");
    }
  }

  // Starts from the data record: each key that should hold it is asked for its entry. A record
  // above lastId is reported and still checked, while one of the wrong length stops here, because
  // it does not fit the definition.
  void VisitData(uint32_t r, const std::vector<uint8_t>& data) {
    if (const std::optional<std::string> above = AboveLastId(*tree_.file(), r)) {
      Problem("record " + std::to_string(r) + ": " + *above);
    }
    if (data.size() != definition_.record_length) {
      Problem("record " + std::to_string(r) + ": " + std::to_string(data.size()) +
              " bytes, the definition says " + std::to_string(definition_.record_length));
      return;
    }
    const std::optional<std::vector<uint8_t>> record = ReadRecord(r);
    if (!record) return;
    for (size_t n = 0; n < encoders_.size(); ++n) {
      if (!encoders_[n] || MayBeStale(n, r)) continue;
      const KeyEncoder& encoder = *encoders_[n];
      std::vector<uint8_t> expected;
      if (encoder.OmitsRecord(*record) || !encoder.MakeEntry(*record, r, &expected)) continue;
      // Only the key part is searched for. What lies in the data, such as a record number, may
      // then differ, and the owner comparison below tells that the value is held for another
      // record.
      const KeyView entry_key(expected.data(), encoder.entry_key_length());
      const TreeRecord* found = tree_.FindExact(entry_key);
      const std::string where = "record " + std::to_string(r) + ": key " + std::to_string(n);
      if (found == nullptr) {
        Problem(where + " has no entry for it");
        continue;
      }
      const std::optional<uint32_t> owner = KeyEntryRecordNumber(found->key(), found->data());
      if (owner && *owner != r) {
        Problem(where + " holds its value for record " + std::to_string(*owner));
      }
    }
  }

  // Segments of one memo come one after another in key order, so a change of record or memo number
  // marks the end of the memo being assembled.
  void VisitSegment(const RecordKey& k, const std::vector<uint8_t>& key,
                    const std::vector<uint8_t>& data) {
    if (!assembler_ || k.record != memo_record_ || k.memo != memo_number_) {
      FinishMemo();
      StartMemo(k);
    }
    if (assembler_) assembler_->Add(key, data);
  }

  void StartMemo(const RecordKey& k) {
    memo_record_ = k.record;
    memo_number_ = k.memo;
    const std::string where =
        "record " + std::to_string(k.record) + " memo " + std::to_string(k.memo);
    // Has to come first: the memo number is used as an index into definition_.memos below, and the
    // assembler needs that memo's size and attributes.
    if (k.memo >= definition_.memos.size()) {
      Problem(where + ": segments of a memo the definition lacks");
      return;
    }
    if (!tree_.FindExact(KeyView(DataRecordKey(number_, k.record)))) {
      // No return here: the segments are still assembled, so errors in them are listed as well.
      Problem(where + ": segments of a record that does not exist");
    }
    const DefinitionMemo& memo = definition_.memos[k.memo];
    const MemoSegmentPlace place{number_, k.record, k.memo, MemoKindOf(memo.attributes), oem_};
    assembler_.emplace(place, memo.size);
  }

  // Does nothing when no memo is open, so it can be called before the first one and after a table
  // without memos.
  void FinishMemo() {
    if (!assembler_) return;
    auto result = assembler_->Finish();
    if (const auto* error = std::get_if<SegmentError>(&result)) {
      Problem("record " + std::to_string(memo_record_) + " memo " + std::to_string(memo_number_) +
              ": " + SegmentErrorName(*error));
    }
    assembler_.reset();
  }

  RecordTree tree_;
  std::string name_;
  uint32_t number_;
  const TableRecords& records_;
  const TableDefinition& definition_;
  filesvc::CollationTables collation_;
  bool oem_;
  Table table_;
  Problems& out_;
  std::vector<std::optional<KeyEncoder>> encoders_;
  std::optional<SegmentAssembler> assembler_;
  uint32_t memo_record_ = 0;
  uint8_t memo_number_ = 0;
};

void CheckTable(PhysicalFile& file, const std::string& table, uint32_t number,
                const TableRecords& t, Problems& out) {
  CheckCount(table + " data records", t, kDataStatisticsIndex, t.data_records, out);
  if (t.definition_blocks.empty()) {
    out.push_back(table + ": no definition");
    return;
  }
  const auto read = ReadDefinition(t);
  if (!read.ok()) {
    out.push_back(table + ": definition unreadable: " + read.error().Describe());
    return;
  }
  // Refers into read, which lives until the end of the function and so through the walk.
  const TableDefinition& definition = read.value().definition;
  CheckKeyCounts(table, t, definition.keys, out);
  // A fault ends the walk of this table alone; CheckTables goes on with the next, and problems
  // found before the fault stay in the list.
  try {
    TableWalk(file, table, number, t, definition, out).Run();
  } catch (const EngineFault& fault) {
    out.push_back(table + ": reading failed with fault " + std::to_string(fault.number()));
  }
}

}  // namespace

std::vector<std::string> CheckTables(PhysicalFile& file, const TableScan& scan) {
  Problems out;
  // After a fault the scan's counts may be incomplete, and comparing them would report differences
  // that are not in the file.
  if (scan.fault != 0) {
    out.push_back("records: reading failed with fault " + std::to_string(scan.fault));
    return out;
  }
  for (const BadRecord& r : scan.bad_records) {
    out.push_back("record " + HexBytes(r.key) + ": " + r.reason);
  }
  std::set<uint32_t> named;
  for (const auto& [name, numbers] : scan.names) {
    const std::string table = "table " + name;
    if (numbers.size() > 1) out.push_back(table + ": more than one name record");
    for (uint32_t number : numbers) {
      // A number is walked once: a second name for it is reported and skipped, so the table's
      // problems are not listed twice.
      if (!named.insert(number).second) {
        out.push_back(table + ": number " + std::to_string(number) + " named twice");
        continue;
      }
      const auto it = scan.tables.find(number);
      if (it == scan.tables.end()) {
        out.push_back(table + ": no records of number " + std::to_string(number));
        continue;
      }
      if (const std::optional<std::string> above = AboveLastId(file, number)) {
        out.push_back(table + ": number " + std::to_string(number) + " " + *above);
      }
      CheckTable(file, table, number, it->second, out);
    }
  }
  // The other direction: named now holds each number that some name record gives, and what the
  // scan found beyond those has no name.
  for (const auto& [number, t] : scan.tables) {
    if (named.count(number) == 0) {
      out.push_back("table number " + std::to_string(number) + ": records without a name record");
    }
  }
  return out;
}

FileCheckReport CheckFile(PhysicalFile& file) {
  FileCheckReport report;
  const IntegrityReport integrity = CheckIntegrity(file);
  report.warnings = integrity.warnings;
  report.notes = integrity.notes;
  // The table checks search the tree by key, which gives sound answers only when its order and
  // pages are sound. Warnings and notes are passed on in both cases.
  if (!integrity.ok()) {
    report.problems = integrity.problems;
    return report;
  }
  report.problems = CheckTables(file, ScanTables(file));
  return report;
}

}  // namespace kv::engine
