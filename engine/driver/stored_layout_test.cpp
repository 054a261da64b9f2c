// Opening a table through a declaration that names no record: copies of the
// sample files read through the tables the instance builds from each
// table's stored definition give the records their .tsv lists show, in file
// order forwards and backwards, by pointer and by position; the instance's
// tables say what the stream says; writes are refused and leave the file as
// it was; CLOSE gives the instance back its empty tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/testing/memo_test_declaration.h"
#include "engine/testing/raw_file_test_util.h"
#include "engine/store/record_catalogue.h"
#include "engine/testing/sample_tsv_test_util.h"
#include "engine/driver/stored_layout.h"
#include "engine/table/table.h"
#include "engine/table/table_store.h"
#include "engine/table/table_declaration.h"
#include "engine/table/table_definition.h"
#include "engine/driver/velmarix_instance.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/driver/framework_properties.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/driver/record_clear.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;
using test_support::RawFile;

const std::string kSampleDir = std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/";

using Rows = std::vector<std::vector<std::string>>;

// Binary mode keeps the bytes as stored, so two results can be compared to show that a file was
// not changed. A file that cannot be opened gives an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The definition table T stores, read straight from the file's records.
TableDefinition StoredDefinitionOf(const std::string& path, const std::string& table_name) {
  const RawFile raw(path);
  const std::optional<uint32_t> table = raw.Table(table_name);
  EXPECT_TRUE(table.has_value()) << table_name;
  std::vector<test_support::StoredRecord> records = raw.RecordsOf(table.value_or(0));
  std::vector<uint8_t> block_data;
  // The callback scans the raw records for the block's key, without the tree lookup that
  // AdoptStoredLayout uses. Its span points into block_data, which the next block found
  // overwrites.
  const auto read = ReadDefinitionStream([&](uint16_t block) -> std::optional<std::span<const uint8_t>> {
    const auto key = DefinitionBlockKey(*table, block);
    for (const auto& r : records) {
      if (std::equal(r.key.begin(), r.key.end(), key.begin(), key.end())) {
        block_data = r.data;
        return std::span<const uint8_t>(block_data);
      }
    }
    return std::nullopt;
  });
  EXPECT_TRUE(read.ok());
  // A failed read gives an empty definition, so the caller's comparison can still run instead of
  // asking a failed result for its value.
  return read.ok() ? read.value().definition : TableDefinition{};
}

struct Sample {
  const char* vmx;    // the sample file
  const char* table;  // the table to open, as the .tsv names it
};

// Shared steps of the tests: CopySample puts a sample into the test's directory and answers the
// name to open, Bare declares that name without a record, and after Open the tables built from the
// stored definition are reached through InstanceOf. Row then shows the current record as text to
// compare with a .tsv line.
class StoredLayoutTest : public test_support::VelmarixTest {
 protected:
  // A declaration of `name` with no record buffer, no keys and no memos.
  FileDeclaration& Bare(const std::string& name) {
    // The declaration takes a raw pointer to the name's characters, so the string is kept in
    // names_; the argument is often a temporary.
    names_.push_back(name);
    FileDeclaration bare;
    bare.driverEntry = VelmarixDriverEntry;
    bare.name = names_.back().c_str();
    bare.nameLength = static_cast<int32_t>(names_.back().size());
    // Length 0, no descriptor and the empty memo list below are what make this a declaration
    // without a record.
    bare.recordLength = 0;
    bare.recordDescriptor = nullptr;
    extra_.push_back(std::make_unique<OwnedDeclaration>(bare, std::vector<KeyDeclaration>{},
                                                        std::vector<MemoDeclaration>{}));
    return extra_.back()->file();
  }

  // Copies sample `vmx` and answers the name that opens its table `table`.
  std::string CopySample(const Sample& s) {
    const std::string stem = std::filesystem::path(s.vmx).stem().string();
    // Tests work on the copy, so the sample itself is not opened for writing. Sample
    // {"two_tables.vmx", "ORDERS"} becomes two_tables.VMX and is opened as two_tables\!ORDERS; a
    // table called UNNAMED is opened by the stem alone, as with people.
    std::filesystem::copy_file(kSampleDir + s.vmx, Path(stem + ".VMX"));
    return std::string(s.table) == "UNNAMED" ? stem : stem + "\\!" + s.table;
  }

  static VelmarixInstance& InstanceOf(FileDeclaration& file) {
    // Needs an instance made by an earlier Open. It still answers after Close, which the test of
    // the emptied tables relies on.
    return *static_cast<VelmarixInstance*>(file.driverInstance);
  }

  // The .tsv columns of the record in the instance's own buffer.
  static std::vector<std::string> Row(FileDeclaration& file) {
    VelmarixInstance& v = InstanceOf(file);
    // Taken from the instance's own tables rather than from the stream, so a wrong offset, type or
    // size in them shows up as a wrong row.
    const TableDefinition d = DeclaredDefinition(v);
    std::vector<std::string> row;
    for (size_t f : test_support::ColumnFields(d)) {
      row.push_back(test_support::FormatField(d.fields[f], v.recordBuffer));
    }
    return row;
  }
};

class StoredLayoutSampleTest : public StoredLayoutTest,
                               public ::testing::WithParamInterface<Sample> {};

// Reads one sample table in every way a program can reach its records here: forwards, backwards,
// by pointer and by position. The forward pass collects the pointers and positions that the last
// loop uses, so it has to come first.
TEST_P(StoredLayoutSampleTest, EveryRecordReadsIntoTheInstancesOwnBuffer) {
  const Sample s = GetParam();
  const std::string stem = std::filesystem::path(s.vmx).stem().string();
  FileDeclaration& file = Bare(CopySample(s));
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText() << " " << FileErrorText();
  VelmarixInstance& v = InstanceOf(file);

  // The instance's tables say exactly what the stream says.
  const TableDefinition stored = StoredDefinitionOf(Path(stem + ".VMX"), s.table);
  // Compares the whole definition at once: DeclaredDefinition turns the instance's tables back
  // into the form the stream decodes to.
  EXPECT_EQ(DeclaredDefinition(v), stored);
  ASSERT_NE(v.recordBuffer, nullptr);
  EXPECT_EQ(v.recordLength, stored.record_length);
  EXPECT_EQ(v.keySet->size(), stored.keys.size());
  EXPECT_EQ(GetProperty(file, std::to_string(kPropFieldCount)), std::to_string(stored.fields.size()));
  // The property's index counts from 1, so index 1 answers for stored.fields[0].
  EXPECT_EQ(GetProperty(file, std::to_string(kPropLabel), 1), stored.fields[0].name.value_or(""));

  const Rows expected = test_support::ReadTsv(kSampleDir + stem + "." + s.table + ".tsv");
  // Without this an empty list would match a table from which nothing was read.
  ASSERT_FALSE(expected.empty());
  Rows forward;
  std::vector<int32_t> pointers;
  std::vector<std::string> positions;
  SetFile(file);
  // Any error ends the loop, so the check after it makes sure that the end was the end of the
  // records and not a failed read.
  for (Next(file); ErrorCode() == 0; Next(file)) {
    forward.push_back(Row(file));
    OperationArguments args;
    // The operation answers through args.value, which is kept as the record's pointer.
    FileOperation(kOpPOINTERfile, file, args);
    pointers.push_back(args.value);
    positions.push_back(PositionFile(file));
    EXPECT_EQ(Bytes(file), static_cast<int32_t>(stored.record_length));
  }
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable) << ErrorText();
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(Records(file), static_cast<int32_t>(expected.size()));

  Rows backward;
  SetFile(file);
  for (Previous(file); ErrorCode() == 0; Previous(file)) backward.push_back(Row(file));
  // The expected rows are turned round: record 1 of the list must be the last one that Previous
  // delivers.
  EXPECT_EQ(Rows(expected.rbegin(), expected.rend()), backward);

  // Back to each record by its pointer, and from its position.
  for (size_t i = pointers.size(); i-- > 0;) {
    // Goes from the last record to the first: with 3 records i is 2, 1, 0. A read that merely went
    // on forwards from the previous step would therefore give the wrong row.
    GetFilePointer(file, pointers[i]);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    EXPECT_EQ(Row(file), expected[i]) << "pointer " << pointers[i];
    ResetFile(file, positions[i]);
    // Next after ResetFile must deliver the record whose position was taken, not the one following
    // it.
    Next(file);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    EXPECT_EQ(Row(file), expected[i]) << "position of record " << i;
  }
  Close(file);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
}

INSTANTIATE_TEST_SUITE_P(Samples, StoredLayoutSampleTest,
                         ::testing::Values(Sample{"people.vmx", "UNNAMED"},
                                           Sample{"two_tables.vmx", "ORDERS"},
                                           Sample{"two_tables.vmx", "ITEMS"},
                                           Sample{"memo.vmx", "NOTES"}),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                           // The table is part of the name because two_tables.vmx appears twice:
                           // two_tables_ORDERS and two_tables_ITEMS.
                           return std::filesystem::path(info.param.vmx).stem().string() + "_" +
                                  info.param.table;
                         });

TEST_F(StoredLayoutTest, WritesAreRefusedAndLeaveTheFileAsItWas) {
  FileDeclaration& file = Bare(CopySample({"two_tables.vmx", "ORDERS"}));
  // Taken before the first open, so the comparison at the end also covers whatever Open and Close
  // might write.
  const std::string before = Contents(Path("two_tables.VMX"));
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  const int32_t count = Records(file);
  struct Write {
    const char* name;
    int32_t (*run)(FileDeclaration&);
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in Write.
  const Write writes[] = {
      {"ADD", [](FileDeclaration& f) { return Add(f); }},
      {"APPEND", [](FileDeclaration& f) { OperationArguments a; return FileOperation(kOpAPPEND, f, a); }},
      {"PUT", [](FileDeclaration& f) { return Put(f); }},
      {"PUT by pointer", [](FileDeclaration& f) { OperationArguments a; a.pointer = 1; return FileOperation(kOpPUTfileptr, f, a); }},
      {"DELETE", [](FileDeclaration& f) { return Delete(f); }},
  };
  for (const Write& w : writes) {
    // Each with a current record, as a program would write.
    SetFile(file);
    // SetFile and Next put the first record back in the buffer for each write, so a refusal does
    // not come from a missing current record or from the write before.
    Next(file);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    w.run(file);
    EXPECT_EQ(ErrorCode(), kAccessDenied) << w.name;
  }
  EXPECT_EQ(Records(file), count);
  Close(file);
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  // EMPTY needs the file to itself.
  Open(file, kReadWriteDenyAll);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  OperationArguments none;
  // The file is open to this program alone here, so sharing cannot be the cause of the refusal.
  FileOperation(kOpEMPTY, file, none);
  EXPECT_EQ(ErrorCode(), kAccessDenied) << "EMPTY";
  EXPECT_EQ(Records(file), count);
  Close(file);
  // Compared after Close, when changes written late would be in the file as well.
  EXPECT_EQ(Contents(Path("two_tables.VMX")), before);
}

// Opens the same table twice, once bare and once through a full declaration, and steps both in
// parallel. The declared side serves as the reference for the record bytes, the memo buffers and
// the blob size.
TEST_F(StoredLayoutTest, MemosReadAsTheDeclaredMemosRead) {
  FileDeclaration& bare = Bare(CopySample({"memo.vmx", "NOTES"}));
  auto declared = test_support::MakeNotesDeclaration("memo\\!NOTES");
  Open(bare, test_support::kReadOnlyDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  Open(declared->file(), test_support::kReadOnlyDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  VelmarixInstance& b = InstanceOf(bare);
  VelmarixInstance& d = InstanceOf(declared->file());
  ASSERT_EQ(b.memos.size(), d.memos.size());
  EXPECT_EQ(GetProperty(bare, std::to_string(kPropMemoCount)),
            GetProperty(declared->file(), std::to_string(kPropMemoCount)));
  SetFile(bare);
  SetFile(declared->file());
  size_t records = 0;
  bool any_memo_text = false;
  bool any_blob = false;
  for (;;) {
    Next(declared->file());
    const int32_t want = ErrorCode();
    Next(bare);
    // Both sides must give the same code at each step, so they also reach the end together; an
    // assertion stops the loop before unlike records are compared.
    ASSERT_EQ(ErrorCode(), want);
    if (want != 0) break;
    ++records;
    EXPECT_EQ(std::vector<uint8_t>(b.recordBuffer, b.recordBuffer + b.recordLength),
              std::vector<uint8_t>(declared->record().begin(), declared->record().end()));
    for (size_t m = 0; m < d.memos.size(); ++m) {
      // A blob has no value buffer to compare, so it is checked by its size further down.
      if (d.memos[m]->IsBlob()) continue;
      EXPECT_EQ(b.memos[m]->buffer, d.memos[m]->buffer) << "record " << records << " memo " << m;
      // Blanks and zero bytes do not count as text, since an untouched memo buffer holds just
      // those. This keeps two equal but unfilled buffers from passing for memos that were read.
      any_memo_text |= std::any_of(b.memos[m]->buffer.begin(), b.memos[m]->buffer.end(),
                                   [](uint8_t c) { return c != ' ' && c != 0; });
    }
    // The blob too: its size as each open reads it.
    OperationArguments from_bare, from_declared;
    from_bare.index = from_declared.index = test_support::kNotesPicture;
    const int32_t bare_size = FileOperation(kOpBLOB_SIZE, bare, from_bare);
    EXPECT_EQ(bare_size, FileOperation(kOpBLOB_SIZE, declared->file(), from_declared));
    any_blob |= bare_size > 0;
  }
  // These three checks show that the loop had something to compare: with no records, text or blob
  // bytes the comparisons above would hold trivially.
  EXPECT_EQ(records, 3u);
  EXPECT_TRUE(any_memo_text) << "the sample's memos hold text";
  EXPECT_TRUE(any_blob) << "the sample's blob holds bytes";
  Close(bare);
  Close(declared->file());
  Destroy(declared->file(), 0);
}

TEST_F(StoredLayoutTest, CloseGivesBackTheEmptyTablesAndTheNextOpenReadsAgain) {
  FileDeclaration& file = Bare(CopySample({"two_tables.vmx", "ORDERS"}));
  Open(file, test_support::kReadOnlyDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // Kept before Close, which empties the field table.
  const size_t orders_fields = InstanceOf(file).fields.size();
  Close(file);
  VelmarixInstance& v = InstanceOf(file);
  EXPECT_TRUE(v.fields.empty());
  EXPECT_TRUE(v.keys.empty());
  EXPECT_EQ(v.recordBuffer, nullptr);
  EXPECT_EQ(v.recordLength, 0u);
  // The same declaration, now naming the other table, reads that one.
  ASSERT_EQ(SetProperty(file, std::to_string(kPropName), "two_tables\\!ITEMS"), 0);
  Open(file, test_support::kReadOnlyDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // The same declaration now has to describe ITEMS, which fails if the tables of ORDERS were still
  // in use.
  EXPECT_EQ(DeclaredDefinition(InstanceOf(file)), StoredDefinitionOf(Path("two_tables.VMX"), "ITEMS"));
  // Confirms that the two tables differ in their number of fields, so the comparison above can
  // tell them apart.
  EXPECT_NE(InstanceOf(file).fields.size(), orders_fields);
  EXPECT_EQ(Records(file), static_cast<int32_t>(
                               test_support::ReadTsv(kSampleDir + "two_tables.ITEMS.tsv").size()));
  Close(file);
}

// Raises the version in a copy of a sample, then opens the copy bare. The open must fail with the
// file error VERSION, build no tables and leave the file's bytes alone.
TEST_F(StoredLayoutTest, ANewerDefinitionIsRefusedWithVersionAndChangesNothing) {
  const std::string name = CopySample({"people.vmx", "UNNAMED"});
  {
    // The stored stream's version raised to 3, as a newer engine would write it.
    TransactionalFile raw;
    // The inner block ends the raw file's life before the driver opens the same copy.
    ASSERT_EQ(raw.Open(Path("people.VMX"), kShareDenyNone | 2, ""), 0);
    RecordTree tree(&raw);
    const std::optional<uint32_t> table = FindTableNumber(tree, "UNNAMED");
    ASSERT_TRUE(table.has_value());
    const auto key = DefinitionBlockKey(*table, 0);
    TreeRecord* block = tree.FindExact(key);
    ASSERT_NE(block, nullptr);
    // Key and data are joined in one vector, the form TreeRecord::Make takes together with the
    // key's length. The copy is made before the Delete, because block must not be read after it.
    std::vector<uint8_t> bytes(key.begin(), key.end());
    bytes.insert(bytes.end(), block->data().begin(), block->data().end());
    // The first byte after the key is the first data byte of block 0, where the stream keeps its
    // version.
    bytes[key.size()] = 3;
    // The change is made in writer mode, and the commit comes before that mode is left.
    EnterWriterMode(raw);
    tree.Delete(block);
    tree.Insert(TreeRecord::Make(bytes, key.size()));
    ASSERT_EQ(raw.Commit(), 0);
    LeaveWriterMode(raw);
  }
  // The file check cannot read a stream newer than this engine either.
  ExpectDamaged("people.VMX");
  // Read after the version was raised, so the comparison at the end concerns the refused open
  // alone.
  const std::string before = Contents(Path("people.VMX"));
  FileDeclaration& file = Bare(name);
  Open(file, kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
  EXPECT_EQ(FileErrorCode(), "VERSION");
  VelmarixInstance& v = InstanceOf(file);
  EXPECT_TRUE(v.fields.empty());
  EXPECT_EQ(v.recordBuffer, nullptr);
  EXPECT_EQ(Contents(Path("people.VMX")), before);
}

// Needs no file: the definition is made by hand and passed straight to BuildStoredLayout.
TEST_F(StoredLayoutTest, BuildingAndDroppingTheTablesOfADefinition) {
  VelmarixInstance instance;
  // Built from a usable definition, then dropped: nothing remains.
  TableDefinition d;
  d.record_length = 6;
  DefinitionField code;
  code.type = TypeNumber(DataType::STRING);
  code.size = 2;
  code.element_length = 2;
  code.name = "CODE";
  // Starts as a copy of code, so each value that differs is set again, including element_length,
  // which goes back to 0. The LONG lies at offset 2 and takes 4 bytes, which fills the record of
  // 6.
  DefinitionField number = code;
  number.type = TypeNumber(DataType::LONG);
  number.offset = 2;
  number.size = 4;
  number.number = 1;
  number.element_length = 0;
  number.name = "NUMBER";
  d.fields = {code, number};
  // The component {1, 1} means field index 1, NUMBER, in descending order; the key has no external
  // name.
  d.keys = {DefinitionKey{std::nullopt, "K", 0, {{1, 1}}}};
  BuildStoredLayout(instance, d);
  ASSERT_EQ(instance.recordLength, 6u);
  // Blank means spaces for the STRING and zero for the LONG, not one fill byte for the whole
  // record.
  EXPECT_EQ(std::vector<uint8_t>(instance.recordBuffer, instance.recordBuffer + 6),
            (std::vector<uint8_t>{' ', ' ', 0, 0, 0, 0}));
  ASSERT_EQ(instance.keys.size(), 1u);
  // Compares addresses: the component must refer to the entry inside instance.fields, not to an
  // equal copy.
  EXPECT_EQ(instance.keys[0]->components[0].field, &instance.fields[1]);
  EXPECT_TRUE(instance.keys[0]->components[0].descending);
  DropStoredLayout(instance);
  EXPECT_TRUE(instance.fields.empty());
  EXPECT_TRUE(instance.keys.empty());
  EXPECT_EQ(instance.recordBuffer, nullptr);
}

}  // namespace
}  // namespace kv::engine
