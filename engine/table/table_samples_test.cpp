// The table-layer codecs against sample files written by an independent
// implementation (engine/testing/testdata/velmarix, described in its README): every
// record key fits the catalogue, each table's definition stream reads back
// and writes again to the same bytes, the collation record reads, and the
// key entries are exactly those the key encoder makes from the data records
// and decode to the values listed in the .tsv files.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/table/collation_record.h"
#include "engine/store/file_header.h"
#include "engine/table/key_encoding.h"
#include "engine/store/byte_order.h"
#include "engine/store/page_image.h"
#include "engine/store/record_catalogue.h"
#include "engine/testing/sample_tsv_test_util.h"
#include "engine/table/table_definition.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/packed_decimal.h"
#include "platform/charset.h"

namespace kv::engine {
namespace {

using Bytes = std::vector<uint8_t>;
using filesvc::DataType;
using test_support::ColumnFields;
using test_support::FormatField;
using test_support::TextSpan;

// File names are appended directly, so the slash at the end is needed.
const std::string kSampleDir = std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/";

// One record cut at its key length. It owns its bytes, so it can outlive the page it was read
// from.
struct Record {
  Bytes key;
  Bytes data;
};

// A file that cannot be opened gives empty bytes and no error, so it is left to the caller to
// notice. Binary mode keeps the bytes from being translated.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every record of a sample file in key order, read from the root page down,
// and the records of the pending area's pages (an unfinished commit).
class SampleFile {
 public:
  // A constructor cannot use ASSERT_*, so a bad header is recorded with ADD_FAILURE and the object
  // stays without records. The ASSERTs inside the walks end only the function they stand in, so a
  // test can go on with a partial list.
  explicit SampleFile(const std::string& name) : bytes_(ReadAll(kSampleDir + name)) {
    if (!DecodeHeader(bytes_.data(), bytes_.size(), &header_)) {
      ADD_FAILURE() << name << " is not a Velmarix file";
      return;
    }
    // A file that ends with its header has no root page to start from.
    if (EndOfData(header_) > kHeaderBytes) Walk(header_.rootPage, 0);
    WalkPending();
  }

  const std::vector<Record>& records() const { return records_; }
  const std::vector<Record>& pending() const { return pending_; }

 private:
  // Finds the size class of a page from the region its number lies in. Regions are half open, so
  // regionEnd is the first number past the class. The result 0 means that no region holds the
  // page.
  int ClassOf(uint32_t page) const {
    for (int c = 1; c <= kSizeClasses; ++c) {
      if (page >= header_.regionStart[c] && page < header_.regionEnd[c]) return c;
    }
    return 0;
  }

  // The bytes of a record are its key followed directly by its data. Both are copied because the
  // decoded page is a local of the caller.
  void Collect(const DecodedPage& page, std::vector<Record>* out) {
    for (const RecordView& r : page.records) {
      out->push_back({Bytes(r.data, r.data + r.key_length),
                      Bytes(r.data + r.key_length, r.data + r.length)});
    }
  }

  // Goes down the tree depth first. Children are visited in the order their parent lists them and
  // only leaves, at level 0, give records, which is how the records come out in key order. The
  // depth limit ends the walk if damaged pages point back to one another.
  void Walk(uint32_t page, int depth) {
    const int c = ClassOf(page);
    ASSERT_NE(c, 0) << "page " << page;
    ASSERT_LT(depth, 16);
    const uint64_t at = PageOffset(page);
    // A page of class c is c units long. The whole of it must lie inside the file before it is
    // decoded, and the sum is done in 64 bits so that a large page number cannot wrap.
    ASSERT_LE(at + uint64_t(c) * kPageUnit, bytes_.size());
    DecodedPage decoded;
    DecodePage(bytes_.data() + at, size_t(c) * kPageUnit, c, &decoded);
    if (decoded.level == 0) {
      Collect(decoded, &records_);
      return;
    }
    std::vector<uint32_t> children;
    for (const RecordView& r : decoded.records) children.push_back(r.child);
    for (uint32_t child : children) Walk(child, depth + 1);
  }

  // Steps through the pending area block by block without following any tree, so the records come
  // in the order their pages lie there. A block starts with its home page in 4 bytes and its
  // length in 2, and fewer than these 6 bytes before the end stop the loop.
  void WalkPending() {
    for (uint64_t at = header_.pendingStart; at + 6 <= header_.pendingEnd;) {
      const uint8_t* block = bytes_.data() + at;
      const uint32_t home = LoadLE32(block);
      // The length is rounded up to whole units, as the next block starts on such a boundary: a
      // length of kPageUnit + 1 takes two units.
      const size_t size = (size_t{LoadLE16(block + 4)} + kPageUnit - 1) / kPageUnit * kPageUnit;
      // With a size of 0 the position would not move and the loop would not end.
      ASSERT_GT(size, 0u);
      ASSERT_LE(at + size, bytes_.size());
      if (home != 0) {  // a page; the block at home 0 is the new header
        DecodedPage decoded;
        // The number of units is also the size class that the decoder is given.
        DecodePage(block, size, static_cast<int>(size / kPageUnit), &decoded);
        if (decoded.level == 0) Collect(decoded, &pending_);
      }
      at += size;
    }
  }

  Bytes bytes_;
  FileHeader header_;
  std::vector<Record> records_;
  std::vector<Record> pending_;
};

std::vector<std::vector<std::string>> ReadTsv(const std::string& name) {
  return test_support::ReadTsv(kSampleDir + name);
}

// ---- one table of a sample ----

struct Table {
  std::string name;
  uint32_t number = 0;
  // The map is ordered by block number, and joining the blocks into the stream depends on that.
  std::map<uint16_t, Bytes> blocks;
  Bytes stream;  // the blocks in order
  // Stays empty if the stream cannot be read. The tests have to check this before they use it.
  std::optional<StoredDefinition> definition;
  std::optional<StoredCollation> collation;
  std::vector<std::pair<uint32_t, Bytes>> data;  // R and stored data, in R order
  std::map<uint8_t, std::vector<Bytes>> entries;  // key number -> whole records, tree order
  std::map<uint8_t, Statistics> statistics;       // index -> statistics
};

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Gathers the records of a file by table. The first loop files them under their table number and
// notes the number that belongs to each name; the second joins the two, so it does not matter
// whether a name comes before or after the records of its table. Numbers without a name are
// dropped. The result holds copies, so callers may pass a temporary SampleFile.
std::map<std::string, Table> TablesOf(const SampleFile& file) {
  std::map<uint32_t, Table> by_number;
  std::map<std::string, Table> tables;
  for (const Record& r : file.records()) {
    const auto k = ParseRecordKey(r.key);
    if (!k) continue;  // reported by the catalogue test
    Table& t = by_number[k->table];
    t.number = k->table;
    switch (k->kind) {
      case RecordKind::kTableName:
        tables[std::string(k->rest.begin(), k->rest.end())].number = *DecodeTableNameData(r.data);
        break;
      case RecordKind::kDefinitionBlock: t.blocks[k->block] = r.data; break;
      case RecordKind::kCollation: t.collation = DecodeCollationRecord(r.data); break;
      case RecordKind::kDataRecord: t.data.push_back({k->record, r.data}); break;
      // Key and data are kept together because the number of the data record can be in either
      // part, depending on the kind of key.
      case RecordKind::kKeyEntry: t.entries[k->key_number].push_back(Concat(r.key, r.data)); break;
      case RecordKind::kStatistics: t.statistics[k->index] = *DecodeStatistics(r.data); break;
      default: break;
    }
  }
  for (auto& [name, t] : tables) {
    // The assignment below replaces the whole struct, so the number is saved before it and the
    // name is set after it.
    const uint32_t number = t.number;
    t = by_number[number];
    t.name = name;
    t.number = number;
    for (const auto& [n, block] : t.blocks) t.stream.insert(t.stream.end(), block.begin(), block.end());
    auto read = ReadDefinitionStream(BlocksOf(t.stream));
    // A failure is not reported here. The definition stays empty, and the tests that need it
    // assert on that.
    if (read.ok()) t.definition = read.value();
  }
  return tables;
}

// ---- the record as the program sees it, and its fields as the .tsv shows them ----

bool IsText(uint8_t type) { return filesvc::IsStringType(type); }

// The stored data record in the program's character set.
Bytes ProgramRecord(const TableDefinition& d, Bytes record, bool oem) {
  if (!oem) return record;
  for (const DefinitionField& f : d.fields) {
    // An overlaid field shares its bytes with another field, and converting it as well could
    // change the same text twice.
    if (!IsText(f.type) || f.overlaid != 0) continue;
    // The span is relative to the start of the field, so the field's offset is added again for the
    // conversion.
    const auto [from, length] = TextSpan(f, record.data() + f.offset);
    platform::OemToAnsi(record.data() + f.offset + from, length);
  }
  return record;
}

// Builds the encoder for key k from the stored definition and collation. Both must be present, as
// they are used without a check; the callers assert this first. The result is empty if the encoder
// refuses the key.
std::optional<KeyEncoder> EncoderOf(const Table& t, uint8_t k) {
  const TableDefinition& d = t.definition->definition;
  std::vector<KeyComponentField> components;
  for (const DefinitionComponent& c : d.keys[k].components) {
    const DefinitionField& f = d.fields[c.field];
    // A component covers one element, starting at the field's offset. A field of 16 bytes with 4
    // elements gives 4 bytes, and a count of 0 is taken as 1, which avoids a division by zero.
    const uint32_t element = f.size / std::max<uint32_t>(1, f.element_count);
    components.push_back({f.type, f.offset, element, f.places, c.descending != 0});
  }
  return KeyEncoder::Make(t.number, k, d.keys[k].attributes, components, d.record_length,
                          t.collation->tables, t.collation->oem);
}

// ---- the checks ----

struct Sample {
  const char* file;
  std::vector<std::string> tables;  // each with its NAME.TABLE.tsv
};

// GoogleTest finds this by argument lookup and prints the file name for a failing parameter
// instead of the raw bytes of the struct.
void PrintTo(const Sample& sample, std::ostream* os) { *os << sample.file; }

// The .tsv of a table is named after the file without its ending and the table, as in
// two_tables.ITEMS.tsv. The number of names listed must match the tables in the file, which the
// definition test checks.
const std::vector<Sample> kSamples = {
    {"states.vmx", {"UNNAMED"}},      {"people.vmx", {"UNNAMED"}},
    {"deep.vmx", {"UNNAMED"}},        {"plain.vmx", {"RANDOM"}},
    {"two_tables.vmx", {"ITEMS", "ORDERS"}},
    {"collation.vmx", {"WORDS"}},     {"oem.vmx", {"CITIES"}},
    {"memo.vmx", {"NOTES"}},
};

// The fixture holds no state; each test reads its sample file anew.
class TableSamplesTest : public testing::TestWithParam<Sample> {};

TEST_P(TableSamplesTest, EveryRecordKeyFitsTheCatalogue) {
  const SampleFile file(GetParam().file);
  ASSERT_FALSE(file.records().empty());
  EXPECT_EQ(ParseRecordKey(file.records().front().key)->kind, RecordKind::kSentinel);
  const auto tables = TablesOf(file);
  // The pointers refer to entries of the map above, which must stay alive and unchanged while they
  // are in use.
  std::map<uint32_t, const Table*> by_number;
  for (const auto& [name, t] : tables) by_number[t.number] = &t;
  for (const Record& r : file.records()) {
    const auto k = ParseRecordKey(r.key);
    ASSERT_TRUE(k.has_value()) << testing::PrintToString(r.key);
    EXPECT_TRUE(RecordDataFits(*k, r.data)) << RecordKindName(k->kind);
    // These two kinds do not belong to a table found by the number in their key, so the lookup
    // below must not see them.
    if (k->kind == RecordKind::kSentinel || k->kind == RecordKind::kTableName) continue;
    ASSERT_EQ(by_number.count(k->table), 1u) << "record of an unnamed table number";
    ASSERT_TRUE(by_number[k->table]->definition.has_value());
    const TableDefinition& d = by_number[k->table]->definition->definition;
    switch (k->kind) {
      case RecordKind::kKeyEntry: EXPECT_LT(k->key_number, d.keys.size()); break;
      case RecordKind::kMemoSegment: EXPECT_LT(k->memo, d.memos.size()); break;
      case RecordKind::kDataRecord: EXPECT_EQ(r.data.size(), d.record_length); break;
      case RecordKind::kStatistics:
        // Statistics exist for the data records under an index of their own, and for each key
        // under the key's number.
        EXPECT_TRUE(k->index == kDataStatisticsIndex || k->index < d.keys.size());
        break;
      default: break;
    }
  }
  // The other direction: what a table must have, even if no record in the loop above hinted at it.
  // The data statistics are asserted, since the at() that follows would throw without them.
  for (const auto& [name, t] : tables) {
    EXPECT_TRUE(t.collation.has_value()) << name;
    ASSERT_TRUE(t.statistics.count(kDataStatisticsIndex)) << name;
    EXPECT_EQ(t.statistics.at(kDataStatisticsIndex).count, t.data.size()) << name;
    for (size_t k = 0; k < t.definition->definition.keys.size(); ++k) {
      EXPECT_TRUE(t.statistics.count(static_cast<uint8_t>(k))) << name << " key " << k;
    }
  }
}

TEST_P(TableSamplesTest, DefinitionStreamsReadBackAndWriteTheSameBytes) {
  const auto tables = TablesOf(SampleFile(GetParam().file));
  ASSERT_EQ(tables.size(), GetParam().tables.size());
  for (const auto& [name, t] : tables) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(t.blocks.empty());
    const auto read = ReadDefinitionStream(BlocksOf(t.stream));
    ASSERT_TRUE(read.ok()) << read.error().Describe();
    const TableDefinition& d = read.value().definition;
    // The version is not kept in the definition but worked out from it, so it has to come to the
    // stored value for the bytes to match.
    EXPECT_EQ(read.value().version, DefinitionVersion(d));
    const auto again = EncodeDefinitionStream(d);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), t.stream);
    // Cut into blocks, the stream gives the stored blocks with their numbers.
    const auto blocks = DefinitionStreamBlocks(again.value());
    ASSERT_EQ(blocks.size(), t.blocks.size());
    for (size_t n = 0; n < blocks.size(); ++n) {
      // Looking up by position also checks the numbering: at() throws unless the stored blocks are
      // numbered from 0 without a gap.
      EXPECT_EQ(Bytes(blocks[n].begin(), blocks[n].end()), t.blocks.at(static_cast<uint16_t>(n)));
    }
    const auto same = CompareDefinitionStream(BlocksOf(t.stream), d);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same.value(), std::nullopt);
    // Every field lies where the .tsv columns need it, one per column.
    const auto rows = ReadTsv(std::string(GetParam().file).substr(0, std::string(GetParam().file).find('.')) +
                              "." + name + ".tsv");
    ASSERT_FALSE(rows.empty());
    // The .tsv has no heading, so row 0 is already the first record.
    EXPECT_EQ(rows[0].size(), ColumnFields(d).size());
  }
}

TEST_P(TableSamplesTest, DataRecordsHoldTheValuesOfTheTsv) {
  const std::string base = std::string(GetParam().file).substr(0, std::string(GetParam().file).find('.'));
  for (const auto& [name, t] : TablesOf(SampleFile(GetParam().file))) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(t.definition && t.collation);
    const auto rows = ReadTsv(base + "." + name + ".tsv");
    ASSERT_EQ(rows.size(), t.data.size());
    const TableDefinition& d = t.definition->definition;
    const std::vector<size_t> columns = ColumnFields(d);
    for (size_t i = 0; i < rows.size(); ++i) {
      // Texts are brought into the program's character set before formatting, since a file flagged
      // as OEM stores them in another one.
      const Bytes record = ProgramRecord(d, t.data[i].second, t.collation->oem);
      std::vector<std::string> got;
      for (size_t f : columns) got.push_back(FormatField(d.fields[f], record.data()));
      EXPECT_EQ(got, rows[i]) << "record " << t.data[i].first;
    }
  }
}

// Makes all entries of a key from the data records and expects the tree to hold the same bytes in
// the same order, so a missing, extra or misplaced entry fails.
TEST_P(TableSamplesTest, KeyEntriesAreThoseTheEncoderMakesFromTheRecords) {
  for (const auto& [name, t] : TablesOf(SampleFile(GetParam().file))) {
    ASSERT_TRUE(t.definition && t.collation) << name;
    const TableDefinition& d = t.definition->definition;
    // An 8-bit counter is enough, because the reader refuses definitions with more than 240 keys.
    for (uint8_t k = 0; k < d.keys.size(); ++k) {
      SCOPED_TRACE(name + " key " + std::to_string(k));
      const auto encoder = EncoderOf(t, k);
      ASSERT_TRUE(encoder.has_value());
      std::vector<Bytes> expected;
      for (const auto& [r, data] : t.data) {
        const Bytes record = ProgramRecord(d, data, t.collation->oem);
        // Some records have no entry in a key. They must be left out here as well, or the expected
        // list would be longer than the stored one.
        if (encoder->OmitsRecord(record)) continue;
        Bytes entry;
        ASSERT_TRUE(encoder->MakeEntry(record, r, &entry));
        // A unique key's entry is key plus R as data; a DUP key's is all key.
        expected.push_back(entry);
      }
      // The data records come in the order of their numbers. Sorting by unsigned bytes gives the
      // order in which the tree holds the entries.
      std::sort(expected.begin(), expected.end());
      // A key without entries does not appear in the map at all, which counts as an empty list and
      // not as an error.
      const auto it = t.entries.find(k);
      const std::vector<Bytes> stored = it == t.entries.end() ? std::vector<Bytes>{} : it->second;
      EXPECT_EQ(stored, expected);
      EXPECT_EQ(t.statistics.at(k).count, stored.size());
      EXPECT_EQ(t.statistics.at(k).second, 0u);  // every key of the samples is complete
    }
  }
}

// Each component of each stored entry decodes (numbers) or re-encodes
// (texts) to the value its record has in the .tsv.
TEST_P(TableSamplesTest, KeyComponentsHoldTheValuesOfTheTsv) {
  const std::string base = std::string(GetParam().file).substr(0, std::string(GetParam().file).find('.'));
  for (const auto& [name, t] : TablesOf(SampleFile(GetParam().file))) {
    ASSERT_TRUE(t.definition && t.collation) << name;
    const TableDefinition& d = t.definition->definition;
    const auto rows = ReadTsv(base + "." + name + ".tsv");
    const std::vector<size_t> columns = ColumnFields(d);
    std::map<uint32_t, size_t> row_of;  // R -> .tsv row, which are in R order
    for (size_t i = 0; i < t.data.size(); ++i) row_of[t.data[i].first] = i;
    size_t checked = 0;
    for (const auto& [k, entries] : t.entries) {
      SCOPED_TRACE(name + " key " + std::to_string(k));
      const auto encoder = EncoderOf(t, k);
      ASSERT_TRUE(encoder.has_value());
      for (const Bytes& entry : entries) {
        // Whether the record number is part of the key or stored as data, it is the last four
        // bytes of the entry, high byte first.
        const auto r = LoadBE32(entry.data() + entry.size() - 4);
        ASSERT_EQ(row_of.count(r), 1u) << "entry of a missing record " << r;
        const std::vector<std::string>& row = rows.at(row_of[r]);
        // Cuts off what follows the key, so that the remaining bytes are the components one after
        // another.
        const auto comps = encoder->EntryComponents(std::span(entry).first(encoder->entry_key_length()));
        ASSERT_EQ(comps.size(), encoder->components_width());
        size_t at = 0;
        for (size_t c = 0; c < encoder->components().size(); ++c) {
          const KeyComponentField& kc = encoder->components()[c];
          const DefinitionField& f = d.fields[d.keys[k].components[c].field];
          const uint8_t* encoded = comps.data() + at;
          // Moves on before the group check below, so that a skipped component does not shift the
          // ones after it.
          at += kc.size;
          const auto column = std::find(columns.begin(), columns.end(), d.keys[k].components[c].field);
          if (column == columns.end()) continue;  // a group: no column of its own
          const std::string& want = row[column - columns.begin()];
          // The rest of the record stays zero, as only this field is decoded into it and
          // formatted.
          Bytes record(d.record_length, 0);
          if (DecodeComponent(kc, encoded, record.data() + kc.offset)) {
            EXPECT_EQ(FormatField(f, record.data()), want) << "record " << r;
          } else {
            // Texts: the value of the .tsv, laid out as the field holds it.
            const std::string text = platform::Utf8ToWindows1252(want);
            // Lays the text out as the field would: for "AB" in 4 bytes, a STRING is A, B and two
            // spaces, a PSTRING is the length 2, A, B and a zero, and other texts are A, B and two
            // zeros.
            Bytes field(kc.size, f.type == filesvc::TypeNumber(DataType::STRING) ? ' ' : 0);
            const size_t from = f.type == filesvc::TypeNumber(DataType::PSTRING) ? 1 : 0;
            if (from == 1) field[0] = static_cast<uint8_t>(text.size());
            std::memcpy(field.data() + from, text.data(), std::min(text.size(), field.size() - from));
            // The buffer holds the field alone and not the whole record, so the component has to
            // start at 0.
            KeyComponentField at_zero = kc;
            at_zero.offset = 0;
            Bytes key(kc.size);
            EncodeComponent(at_zero, field.data(), key.data(), t.collation->tables,
                            encoder->nocase(), t.collation->oem);
            EXPECT_EQ(key, Bytes(encoded, encoded + kc.size)) << "record " << r << " " << want;
          }
          ++checked;
        }
      }
    }
    if (!t.entries.empty()) {
      // Guards against a loop that skipped everything, which would pass without having compared a
      // value.
      EXPECT_GT(checked, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, TableSamplesTest, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the ending with its dot is cut off. What remains must be
                           // unique among the samples.
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

// This test and the next take no parameter. GoogleTest lists the parameterised ones under
// Samples/TableSamplesTest, so the shared name does not clash.
TEST(TableSamplesTest, CollationRecordsKeepTheTablesOfTheirCreation) {
  const auto words = TablesOf(SampleFile("collation.vmx")).at("WORDS");
  ASSERT_TRUE(words.collation.has_value());
  EXPECT_FALSE(words.collation->oem);
  // The tables come from the file: this sample was made with a and b swapped, which an ordinary
  // alphabetical table would not show.
  EXPECT_EQ(words.collation->tables.collation['a'], 'b');
  EXPECT_EQ(words.collation->tables.collation['b'], 'a');
  // 0xDF is the German sharp s in Windows-1252, here paired with "ss". The OEM list has the same
  // pair under the character's OEM code.
  EXPECT_EQ(words.collation->tables.digraphs[0], (filesvc::Digraph{0xDF, 's', 's', 0}));
  EXPECT_EQ(words.collation->tables.oemDigraphs[0],
            (filesvc::Digraph{platform::AnsiToOemChar(0xDF), 's', 's', 0}));

  const auto cities = TablesOf(SampleFile("oem.vmx")).at("CITIES");
  ASSERT_TRUE(cities.collation.has_value());
  // The file is flagged as OEM, but its case table is still indexed by Windows-1252 codes.
  EXPECT_TRUE(cities.collation->oem);
  EXPECT_EQ(cities.collation->tables.caseTable[0xC9], 0xE9);  // É <-> é

  // Re-encoding gives the stored bytes.
  const SampleFile file("two_tables.vmx");
  for (const Record& r : file.records()) {
    const auto k = ParseRecordKey(r.key);
    if (k->kind != RecordKind::kCollation) continue;
    const auto c = DecodeCollationRecord(r.data);
    ASSERT_TRUE(c.has_value());
    const auto again = EncodeCollationRecord(c->tables, c->oem);
    EXPECT_EQ(Bytes(again.begin(), again.end()), r.data);
  }
}

// The marker is looked for only in the pending pages, which the walk from the root does not reach.
TEST(TableSamplesTest, PendingCommitOfATransactionCarriesItsMarker) {
  for (const char* name : {"tx_open/states.vmx", "tx_done/states.vmx"}) {
    SCOPED_TRACE(name);
    const SampleFile file(name);
    const auto marker = std::find_if(file.pending().begin(), file.pending().end(), [](const Record& r) {
      const auto k = ParseRecordKey(r.key);
      return k && k->kind == RecordKind::kTransactionMarker;
    });
    // Has to be an ASSERT, as the lines below dereference the iterator.
    ASSERT_NE(marker, file.pending().end());
    // Comparing addresses shows that it is the last record itself and not just one with equal
    // content.
    EXPECT_EQ(&*marker, &file.pending().back());  // the marker sorts last
    const auto m = DecodeTransactionMarker(marker->data);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->control_file, kPlaceholderControlFile);
    EXPECT_NE(m->number, 0u);
    for (const Record& r : file.pending()) EXPECT_TRUE(ParseRecordKey(r.key).has_value());
  }
}

}  // namespace
}  // namespace kv::engine
