// COPY and RENAME through the driver, on real files: new table and record
// numbers above every number used in the target, renames within and across
// files, refusals that change nothing, whole-file copies; and the record
// renumbering of CopyTableRecords on a memory-only file.
#include "engine/table/table_copy.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/store/engine_fault.h"
#include "engine/store/byte_order.h"
#include "engine/testing/memo_test_declaration.h"
#include "engine/testing/raw_file_test_util.h"
#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/table.h"
#include "engine/table/table_store.h"
#include "engine/driver/velmarix_instance.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;
using Bytes = std::vector<uint8_t>;

using test_support::RawFile;
using test_support::StoredRecord;

// Works on real files in the fixture's directory. A name such as "demo\!states" means table STATES
// in demo.VMX, so one file can hold several tables. The tests close their declarations before a
// copy, rename or remove, and then judge the outcome twice: through the driver by reading rows
// back, and through RawFile by looking at the stored records.
class TableCopyTest : public test_support::VelmarixTest {
 protected:
  KeyDeclaration& KeyOf(FileDeclaration& file, size_t i) { return *file.keys[i]; }

  // Needs an open file. The code goes into the first two bytes of the record buffer, and the rest
  // of the buffer is added as it stands. A failed ASSERT leaves this helper but not the test that
  // called it.
  void AddCodes(FileDeclaration& file, std::initializer_list<const char*> codes) {
    for (const char* code : codes) {
      test_support::SetText({file.recordBuffer, file.recordLength}, 0, 2, code);
      Add(file);
      ASSERT_EQ(ErrorCode(), 0) << code << ": " << ErrorText();
    }
  }

  // The state codes of a STATES-shaped declaration, in key order.
  std::vector<std::string> CodesByKey(FileDeclaration& file) {
    // Opens the file itself, so the caller must pass a closed one. A failed open is reported and
    // gives an empty list, which then fails the caller's comparison as well.
    Open(file, kReadWriteDenyNone);
    EXPECT_EQ(ErrorCode(), 0) << Name(file) << ": " << ErrorText();
    if (ErrorCode() != 0) return {};
    // Reading follows the first key, so the list comes out in that key's collation and not in the
    // order the rows were added.
    SetKey(KeyOf(file, 0));
    auto codes = ReadAll(file, true, [&] {
      return test_support::GetText({file.recordBuffer, file.recordLength}, 0, 2);
    });
    Close(file);
    return codes;
  }

  // Returns the result of the operation instead of checking it, so that refusals can be tested
  // with the same helper as successes.
  int32_t CopyTo(FileDeclaration& file, const std::string& target, bool rename = false) {
    OperationArguments args;
    args.text = target;
    return FileOperation(rename ? kOpRENAME : kOpCOPY, file, args);
  }
};

TEST_F(TableCopyTest, CopyWithinTheFileGetsNumbersAboveEveryUsedOne) {
  FileDeclaration& source = Declared(false, "demo\\!states");
  FileDeclaration& people = Declared(true, "demo\\!people");
  CreateAndOpen(source);
  // A second table in the same file uses up numbers too. The copy must therefore go above the
  // file's highest number, and not just above the highest one of its source table.
  CreateAndOpen(people);
  AddCodes(source, {"TX", "AK", "ny"});
  SetPerson(1, "Smith", "Ann", "TX");
  // SetPerson fills the fixture's own PEOPLE record, while this test adds through another
  // declaration of the same shape, so the bytes are carried over before the Add.
  std::memcpy(people.recordBuffer, people_->record().data(), people.recordLength);
  Add(people);
  ASSERT_EQ(ErrorCode(), 0);
  Close(source);
  Close(people);

  // These values are taken before the copy and outlive the RawFile of the inner block, because the
  // file is about to change.
  uint32_t before_last = 0;
  uint32_t source_table = 0;
  std::vector<StoredRecord> source_records;
  {
    RawFile raw(Path("demo.VMX"));
    before_last = raw.LastId();
    source_table = *raw.Table("STATES");
    source_records = raw.RecordsOf(source_table);
  }
  ASSERT_EQ(CopyTo(source, "demo\\!copy"), 0) << ErrorText();

  RawFile raw(Path("demo.VMX"));
  const std::optional<uint32_t> copy = raw.Table("COPY");
  ASSERT_TRUE(copy.has_value());
  EXPECT_GT(*copy, before_last);
  // The table has three rows, so three data numbers are expected, each above the copy's own table
  // number, which in turn lies above before_last.
  const std::vector<uint32_t> numbers = raw.DataNumbers(*copy);
  ASSERT_EQ(numbers.size(), 3u);
  for (uint32_t r : numbers) EXPECT_GT(r, *copy) << "record numbers lie above the table number";
  // Nothing is numbered after the last copied row, so the file's highest number is that row's
  // number.
  EXPECT_EQ(raw.LastId(), numbers.back());
  // Every record of the source has its counterpart, in the same order.
  const std::vector<StoredRecord> copied = raw.RecordsOf(*copy);
  ASSERT_EQ(copied.size(), source_records.size());
  for (size_t i = 0; i < copied.size(); ++i) {
    // Sizes are compared and not bytes: keys and key entries contain the table and record numbers,
    // which differ in the copy, but a renumbered record keeps its length.
    EXPECT_EQ(copied[i].key.size(), source_records[i].key.size()) << i;
    EXPECT_EQ(copied[i].data.size(), source_records[i].data.size()) << i;
  }
  // The source is untouched.
  EXPECT_EQ(raw.RecordsOf(source_table).size(), source_records.size());

  FileDeclaration& reader = Declared(false, "demo\\!copy");
  // The order proves that the collation came along: by plain bytes "ny" would sort after "TX", but
  // ignoring case it falls between "AK" and "TX".
  EXPECT_EQ(CodesByKey(reader), (std::vector<std::string>{"AK", "ny", "TX"}));
  EXPECT_EQ(CodesByKey(source), (std::vector<std::string>{"AK", "ny", "TX"}));
  // The copy's unique NOCASE key works on its own entries.
  Open(reader, kReadWriteDenyNone);
  AddCodes(reader, {"CA"});
  // "Ak" differs from the copied "AK" in case alone, so the Add is refused only if the copy's key
  // both holds the copied entry and still ignores case.
  test_support::SetText({reader.recordBuffer, reader.recordLength}, 0, 2, "Ak");
  Add(reader);
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  Close(reader);
}

TEST_F(TableCopyTest, LaterAdditionsToTheSourceNeverReuseTheCopysNumbers) {
  FileDeclaration& source = Declared(false, "demo\\!states");
  CreateAndOpen(source);
  AddCodes(source, {"AK", "TX"});
  Close(source);
  ASSERT_EQ(CopyTo(source, "demo\\!copy"), 0) << ErrorText();
  Open(source, kReadWriteDenyNone);
  // The source's two rows have lower numbers than the copy's. If this row took the number after
  // the source's own highest, it could meet one already used by the copy.
  AddCodes(source, {"NY"});
  Close(source);
  RawFile raw(Path("demo.VMX"));
  const std::vector<uint32_t> copy = raw.DataNumbers(*raw.Table("COPY"));
  const std::vector<uint32_t> now = raw.DataNumbers(*raw.Table("STATES"));
  ASSERT_EQ(now.size(), 3u);
  // The new row is the source's third and has its highest number, which must lie beyond the last
  // row of the copy.
  EXPECT_GT(now.back(), copy.back());
}

TEST_F(TableCopyTest, CopyIntoAnotherFileGetsNumbersAboveThatFilesOwn) {
  FileDeclaration& other = Declared(false, "other\\!mine");
  CreateAndOpen(other);
  // Four rows push the numbers of other.VMX up, while STATES.VMX has a single row. Source numbers
  // taken over unchanged could thus fall on ones that other.VMX already uses.
  AddCodes(other, {"AA", "BB", "CC", "DD"});
  Close(other);
  CreateAndOpen(states());
  AddCodes(states(), {"AK"});
  Close(states());
  const uint32_t other_last = RawFile(Path("other.VMX")).LastId();
  ASSERT_GT(other_last, 0u);

  ASSERT_EQ(CopyTo(states(), "other\\!states"), 0) << ErrorText();
  {
    RawFile raw(Path("other.VMX"));
    const std::optional<uint32_t> copy = raw.Table("STATES");
    ASSERT_TRUE(copy.has_value());
    EXPECT_GT(*copy, other_last);
    const std::vector<uint32_t> numbers = raw.DataNumbers(*copy);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_GT(numbers[0], other_last);
    // The single copied row is the last thing numbered in the target file.
    EXPECT_EQ(raw.LastId(), numbers[0]);
  }
  // The three reads check the copy, the table that was already in the target file, and the source,
  // in that order.
  EXPECT_EQ(CodesByKey(Declared(false, "other\\!states")), (std::vector<std::string>{"AK"}));
  EXPECT_EQ(CodesByKey(other), (std::vector<std::string>{"AA", "BB", "CC", "DD"}));
  EXPECT_EQ(CodesByKey(states()), (std::vector<std::string>{"AK"}));
}

TEST_F(TableCopyTest, CopyIntoANewFileCreatesIt) {
  CreateAndOpen(states());
  AddCodes(states(), {"AK", "TX"});
  Close(states());
  // No fresh.VMX exists at this point, so the copy has to make the file as well as the table.
  ASSERT_EQ(CopyTo(states(), "fresh\\!states"), 0) << ErrorText();
  EXPECT_EQ(CodesByKey(Declared(false, "fresh\\!states")), (std::vector<std::string>{"AK", "TX"}));
}

TEST_F(TableCopyTest, RenameWithinTheFileKeepsTheTableNumberAndCollation) {
  FileDeclaration& source = Declared(false, "demo\\!states");
  CreateAndOpen(source);
  AddCodes(source, {"AK", "TX"});
  Close(source);
  uint32_t table = 0;
  std::vector<StoredRecord> before;
  {
    RawFile raw(Path("demo.VMX"));
    // The number and the records are kept to show that a rename inside one file changes the name
    // alone.
    table = *raw.Table("STATES");
    before = raw.RecordsOf(table);
  }
  ASSERT_EQ(CopyTo(source, "demo\\!codes", true), 0) << ErrorText();
  {
    RawFile raw(Path("demo.VMX"));
    EXPECT_FALSE(raw.Table("STATES").has_value());
    // The new name leads to the old table number, so the records filed under that number need no
    // renumbering, and the loop below can compare them byte for byte.
    EXPECT_EQ(raw.Table("CODES"), table);
    const std::vector<StoredRecord> after = raw.RecordsOf(table);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].key, before[i].key);
      EXPECT_EQ(after[i].data, before[i].data);
    }
    // The comparison above would also pass if no collation record had been there at all, so its
    // presence is checked separately.
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const StoredRecord& r) {
      return ParseRecordKey(r.key)->kind == RecordKind::kCollation;
    }));
  }
  // The declaration still carries the old name. demo.VMX exists, yet a missing table gives the
  // same error as a missing file.
  Open(source, kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  EXPECT_EQ(CodesByKey(Declared(false, "demo\\!codes")), (std::vector<std::string>{"AK", "TX"}));
}

TEST_F(TableCopyTest, RenameIntoAnotherFileMovesEveryRecord) {
  CreateAndOpen(states());
  AddCodes(states(), {"AK", "TX"});
  Close(states());
  // This table goes into STATES.VMX beside UNNAMED, so the file still exists after the move and
  // can be inspected for leftovers.
  FileDeclaration& keep = Declared(false, "STATES\\!keep");
  CreateAndOpen(keep);  // the source file keeps another table
  AddCodes(keep, {"ZZ"});
  Close(keep);
  uint32_t table = 0;
  {
    RawFile raw(Path("STATES.VMX"));
    // A declaration without a table part, such as states(), is stored under the table name
    // UNNAMED.
    table = *raw.Table("UNNAMED");
  }
  ASSERT_EQ(CopyTo(states(), "archive\\!old", true), 0) << ErrorText();
  {
    RawFile raw(Path("STATES.VMX"));
    EXPECT_FALSE(raw.Table("UNNAMED").has_value());
    // The table's name being gone is not enough: records left under its old number would be
    // unreachable but still take up space.
    EXPECT_TRUE(raw.RecordsOf(table).empty());
  }
  Open(states(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  EXPECT_EQ(CodesByKey(Declared(false, "archive\\!old")), (std::vector<std::string>{"AK", "TX"}));
  // The move must take the records of one table number and leave the neighbouring table readable.
  EXPECT_EQ(CodesByKey(keep), (std::vector<std::string>{"ZZ"}));
}

TEST_F(TableCopyTest, RefusalsChangeNothing) {
  FileDeclaration& a = Declared(false, "demo\\!a");
  FileDeclaration& b = Declared(false, "demo\\!b");
  CreateAndOpen(a);
  AddCodes(a, {"AK"});
  Close(a);
  CreateAndOpen(b);
  AddCodes(b, {"TX"});
  Close(b);
  // The whole file is kept as bytes, so even a change that no table shows, for instance a
  // rewritten page, would be noticed.
  const std::string before = [&] {
    std::ifstream in(Path("demo.VMX"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const struct {
    const char* target;
    bool rename;
    int32_t error;
  } cases[] = {
      {"demo\\!b", true, kAccessDenied},   // RENAME never replaces a table
      {"demo\\!a", false, kAccessDenied},  // a table is never copied onto itself
      {"demo\\!a", true, kAccessDenied},
      {"demo\\!", false, kInvalidFilename},
  };
  // The cases run one after another on the same file without a reset, so a refusal that changed
  // something would also show in the final comparison.
  for (const auto& c : cases) {
    EXPECT_EQ(CopyTo(a, c.target, c.rename), c.error) << c.target << " " << c.rename;
  }
  std::ifstream in(Path("demo.VMX"), std::ios::binary);
  // One comparison covers the four refusals together. It comes before CodesByKey, which opens the
  // file again.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  EXPECT_EQ(CodesByKey(a), (std::vector<std::string>{"AK"}));
  EXPECT_EQ(CodesByKey(b), (std::vector<std::string>{"TX"}));
}

TEST_F(TableCopyTest, MissingOrMismatchingSourceLeavesTheTargetAlone) {
  FileDeclaration& target = Declared(false, "demo\\!target");
  CreateAndOpen(target);
  AddCodes(target, {"AK"});
  Close(target);
  // No such table: 2, and no target file is made for it either.
  EXPECT_EQ(CopyTo(Declared(false, "demo\\!nothing"), "demo\\!target"), kFileNotFound);
  // Here the source file itself is missing, and the target file must not be left behind as a side
  // effect of the refused copy.
  EXPECT_EQ(CopyTo(Declared(false, "nofile\\!x"), "made\\!x"), kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(Path("made.VMX")));
  // A PEOPLE declaration of a STATES table: 47, and the target stays.
  FileDeclaration& wrong = Declared(true, "demo\\!target");
  FileDeclaration& other = Declared(false, "demo\\!other");
  // Gives the last copy an existing, empty STATES-shaped table as its target, so the error can't
  // come from a missing one.
  CreateAndOpen(other);
  Close(other);
  EXPECT_EQ(CopyTo(wrong, "demo\\!other"), kInvalidRecordDeclaration);
  // This table was the target of the first refused copy and the source of the last, so its row has
  // to survive both.
  EXPECT_EQ(CodesByKey(target), (std::vector<std::string>{"AK"}));
}

TEST_F(TableCopyTest, CopyReplacesAnExistingTargetTable) {
  FileDeclaration& a = Declared(false, "demo\\!a");
  FileDeclaration& b = Declared(false, "demo\\!b");
  CreateAndOpen(a);
  AddCodes(a, {"AK", "NY"});
  Close(a);
  CreateAndOpen(b);
  AddCodes(b, {"TX", "CA", "WA"});
  Close(b);
  // The old number is needed later, because afterwards the name B leads to the new table and the
  // old records can be looked up by number only.
  const uint32_t old_b = *RawFile(Path("demo.VMX")).Table("B");
  ASSERT_EQ(CopyTo(a, "demo\\!b"), 0) << ErrorText();
  RawFile raw(Path("demo.VMX"));
  // Replacing means removing the old table's records, not just pointing the name at a new table.
  EXPECT_TRUE(raw.RecordsOf(old_b).empty());
  // The replacement gets a fresh number above the old one, although the old one is no longer in
  // use.
  EXPECT_GT(*raw.Table("B"), old_b);
  // The existing declaration of b reads the two rows of a, and none of its former three.
  EXPECT_EQ(CodesByKey(b), (std::vector<std::string>{"AK", "NY"}));
}

TEST_F(TableCopyTest, WholeFilesAreCopiedAndRenamedWithoutASeparator) {
  CreateAndOpen(states());
  AddCodes(states(), {"AK"});
  Close(states());
  // A target without a "\!" part stands for a whole file, and the extension is added to it:
  // "backup" becomes backup.VMX.
  ASSERT_EQ(CopyTo(states(), "backup"), 0) << ErrorText();
  EXPECT_TRUE(std::filesystem::exists(Path("backup.VMX")));
  std::filesystem::create_directory(Path("saved"));
  // The target is an existing directory this time, so the copy goes into it under the source's own
  // file name.
  ASSERT_EQ(CopyTo(states(), Path("saved")), 0) << ErrorText();
  EXPECT_TRUE(std::filesystem::exists(Path("saved/STATES.VMX")));
  std::filesystem::remove_all(Path("saved"));  // the fixture checks the top directory only
  // The rename comes last because it takes STATES.VMX away, which the two copies before it need.
  ASSERT_EQ(CopyTo(states(), "moved", true), 0) << ErrorText();
  EXPECT_FALSE(std::filesystem::exists(Path("STATES.VMX")));
  EXPECT_EQ(CodesByKey(Declared(false, "backup")), (std::vector<std::string>{"AK"}));
  EXPECT_EQ(CodesByKey(Declared(false, "moved")), (std::vector<std::string>{"AK"}));
}

TEST_F(TableCopyTest, RemoveOfOneTableKeepsTheOthersRecordsAndKeys) {
  FileDeclaration& a = Declared(false, "demo\\!a");
  FileDeclaration& b = Declared(false, "demo\\!b");
  CreateAndOpen(a);
  AddCodes(a, {"AK", "NY"});
  Close(a);
  CreateAndOpen(b);
  AddCodes(b, {"TX"});
  Close(b);
  const uint32_t table_a = *RawFile(Path("demo.VMX")).Table("A");
  OperationArguments args;
  // Table B is still in the file, so this REMOVE may delete the records of A but not the file.
  ASSERT_EQ(FileOperation(kOpREMOVE, a, args), 0) << ErrorText();
  {
    RawFile raw(Path("demo.VMX"));
    EXPECT_FALSE(raw.Table("A").has_value());
    EXPECT_TRUE(raw.RecordsOf(table_a).empty());
  }
  EXPECT_EQ(CodesByKey(b), (std::vector<std::string>{"TX"}));
  // B is the last table now, so its removal deletes the file as well, and a further REMOVE finds
  // nothing and gives kFileNotFound.
  ASSERT_EQ(FileOperation(kOpREMOVE, b, args), 0) << ErrorText();
  EXPECT_FALSE(std::filesystem::exists(Path("demo.VMX")));
  EXPECT_EQ(FileOperation(kOpREMOVE, b, args), kFileNotFound);
}

// Each record of a NOTES table as title, text memo and binary memo.
std::vector<std::string> NotesContents(FileDeclaration& notes) {
  std::vector<std::string> out;
  Open(notes, kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), 0) << Name(notes) << ": " << ErrorText();
  if (ErrorCode() != 0) return out;
  // The memo buffers belong to the driver's instance and not to the declaration, so they are
  // reached through the open file's instance.
  auto* instance = static_cast<VelmarixInstance*>(notes.driverInstance);
  SetFile(notes);
  for (Next(notes); ErrorCode() == 0; Next(notes)) {
    // The row begins with the fixed part of the record as raw bytes. The memo texts follow, each
    // after a bar.
    std::string row(reinterpret_cast<const char*>(notes.recordBuffer), notes.recordLength);
    for (const auto& memo : instance->memos) {
      // Memos that report IsBlob are left out of the row, so the comparisons built on it say
      // nothing about them.
      if (memo->IsBlob()) continue;
      row += "|" + std::string(memo->buffer.begin(), memo->buffer.end());
    }
    out.push_back(row);
  }
  // The loop stops at any error. This check tells the normal end of the rows from a read that
  // failed halfway.
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
  Close(notes);
  return out;
}

TEST_F(TableCopyTest, CopiesAndRenamesCarryTheMemos) {
  // The test works on a copy in its own directory, because the rename below takes the NOTES table
  // out of the file.
  std::filesystem::copy_file(std::string(KV_SOURCE_DIR) + "/engine/testing/testdata/velmarix/memo.vmx",
                             Path("memo.VMX"));
  auto source = test_support::MakeNotesDeclaration("memo\\!NOTES");
  const std::vector<std::string> before = NotesContents(source->file());
  // Guards the later comparisons, which would also hold between empty lists.
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(CopyTo(source->file(), "memo\\!copy"), 0) << ErrorText();
  // The rename has to follow the copy, since it removes the source table that the copy reads.
  ASSERT_EQ(CopyTo(source->file(), "moved\\!notes", true), 0) << ErrorText();
  auto copy = test_support::MakeNotesDeclaration("memo\\!COPY");
  auto moved = test_support::MakeNotesDeclaration("moved\\!NOTES");
  EXPECT_EQ(NotesContents(copy->file()), before);
  EXPECT_EQ(NotesContents(moved->file()), before);
  Open(source->file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  // These declarations come from MakeNotesDeclaration and not from the fixture's Declared, so the
  // test destroys them itself.
  for (auto* d : {&source, &copy, &moved}) Destroy((*d)->file(), 0);
}

// ---- CopyTableRecords on its own ----

class CopyRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = PhysicalFile::MakeMemoryOnly();
    tree_ = std::make_unique<RecordTree>(file_.get());
  }

  // A tree record is one run of bytes with the key in front. The key's length tells Make where the
  // data begins, and empty data is allowed.
  void Put(const Bytes& key, const Bytes& data) {
    Bytes bytes = key;
    bytes.insert(bytes.end(), data.begin(), data.end());
    tree_->Insert(TreeRecord::Make(bytes, key.size()));
  }

  // Joins hand-written pieces into a key, so the tests can state the stored layout themselves for
  // entries they build without a key function.
  static Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  static Bytes Be(uint32_t v) {
    const auto b = IdBytes(v);
    return Bytes(b.begin(), b.end());
  }
  // Makes an owned copy, which stays valid when the tree changes after the span was taken.
  static Bytes Of(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

  // Walks the tree in key order by asking each time for the first record above the last key seen,
  // beginning with the empty key. The key is copied before the next search, so no pointer into the
  // tree is held from one step to the next.
  std::vector<StoredRecord> All() {
    std::vector<StoredRecord> out;
    Bytes after;
    for (;;) {
      const TreeRecord* r = tree_->FindFirstAbove(after);
      if (r == nullptr) return out;
      out.push_back({Of(r->key()), Of(r->data())});
      after = out.back().key;
    }
  }

  // The tree holds a plain pointer to the file. Members are destroyed in reverse order, so the
  // tree goes first, and the two declarations must stay in this order.
  std::unique_ptr<PhysicalFile> file_;
  std::unique_ptr<RecordTree> tree_;
};

TEST_F(CopyRecordsTest, EveryKindIsRenumbered) {
  // Table 0x10 becomes 0x0FFF and each record number grows by 0x1000, so record 0x21 becomes
  // 0x1021. The distinct values show which of the two changes reached a field.
  const uint32_t t = 0x10, r = 0x21, d = 0x1000, to = 0x0FFF;
  const Bytes unique_entry_key = Cat({Be(t), {0x00}, {'A', 'K'}});
  // A unique entry keeps the record number in its data, whereas the duplicate entry below has it
  // at the end of its key and has no data. The copy must shift the number in both places.
  Put(unique_entry_key, Be(r));                                  // unique key entry
  Put(Cat({Be(t), {0x01}, {'x'}, Be(r)}), {});                   // DUP key entry
  Put(Of(DataRecordKey(t, r)), {'A', 'K'});                      // data record
  // This mark is a record number and must move with the rows, from 0x21 to 0x1021. The 0 of the
  // next record means no row and must stay 0, and the 7 after that is no record number either, so
  // it must not become 0x1007.
  Put(Of(StatisticsKey(t, 0)), Of(EncodeStatistics({1, r})));    // key mark r
  Put(Of(StatisticsKey(t, 1)), Of(EncodeStatistics({1, 0})));    // complete key
  Put(Of(StatisticsKey(t, kDataStatisticsIndex)), Of(EncodeStatistics({1, 7})));  // FLAGS 7
  Put(Of(DefinitionBlockKey(t, 0)), {1, 2, 3});
  Put(Of(MemoSegmentKey(t, r, 0, 0)), {'m'});
  Put(Of(DataRecordKey(t + 1, 5)), {'Z', 'Z'});                  // another table's

  // Source and target are the same tree, so the copies are inserted into the very tree being read.
  // The last argument is false, which keeps the source records.
  const TableCopyResult result = CopyTableRecords(*tree_, t, *tree_, to, d, false);
  // Nine records were put in, and the one of table 0x11 does not count.
  EXPECT_EQ(result.records, 8u);
  EXPECT_EQ(result.highest_record, r + d);

  // Gives nothing for a missing key and an empty list for a record without data. The duplicate
  // entry needs that difference, as its data is empty when it is copied correctly.
  const auto find = [&](const Bytes& key) -> std::optional<Bytes> {
    const TreeRecord* found = tree_->FindExact(key);
    if (found == nullptr) return std::nullopt;
    return Of(found->data());
  };
  EXPECT_EQ(find(Cat({Be(to), {0x00}, {'A', 'K'}})), Be(r + d));
  EXPECT_EQ(find(Cat({Be(to), {0x01}, {'x'}, Be(r + d)})), Bytes{});
  EXPECT_EQ(find(Of(DataRecordKey(to, r + d))), (Bytes{'A', 'K'}));
  EXPECT_EQ(find(Of(StatisticsKey(to, 0))), Of(EncodeStatistics({1, r + d})));
  EXPECT_EQ(find(Of(StatisticsKey(to, 1))), Of(EncodeStatistics({1, 0})));
  EXPECT_EQ(find(Of(StatisticsKey(to, kDataStatisticsIndex))), Of(EncodeStatistics({1, 7})));
  EXPECT_EQ(find(Of(DefinitionBlockKey(to, 0))), (Bytes{1, 2, 3}));
  EXPECT_EQ(find(Of(MemoSegmentKey(to, r + d, 0, 0))), Bytes{'m'});
  // The source stays; the other table is not copied.
  EXPECT_EQ(find(Of(DataRecordKey(t, r))), (Bytes{'A', 'K'}));
  // A copy of the other table's row 5 would have the number 0x1005 under the new table.
  EXPECT_FALSE(find(Of(DataRecordKey(to, 5 + d))).has_value());
  EXPECT_EQ(All().size(), 9u + 8u);  // the originals and the copies
}

TEST_F(CopyRecordsTest, MovingLeavesNothingOfTheSourceAndDupOrderHolds) {
  const uint32_t t = 0x10, to = 0x40, d = 0x50;
  // The three entries share the value 's' and differ in their record number alone. Unlike the 0x00
  // entry of the test above, the number ends the key here and the data is empty, so the tag byte
  // alone does not tell where it is.
  for (uint32_t r : {3u, 1u, 2u}) Put(Cat({Be(t), {0x00}, {'s'}, Be(r)}), {});
  auto other = PhysicalFile::MakeMemoryOnly();
  RecordTree target(other.get());
  const TableCopyResult result = CopyTableRecords(*tree_, t, target, to, d, true);
  EXPECT_EQ(result.records, 3u);
  EXPECT_TRUE(All().empty());
  std::vector<uint32_t> order;
  Bytes after;
  // The key is copied into `after` before the next search, which then continues strictly above it.
  for (const TreeRecord* r; (r = target.FindFirstAbove(after)) != nullptr;) {
    after = Of(r->key());
    // The record number is the last four bytes of the key, highest byte first, so key order is
    // also number order.
    order.push_back(LoadBE32(r->key().data() + r->key().size() - 4));
  }
  // Adding 0x50 to each number keeps duplicates in their order: 1, 2, 3 become 0x51, 0x52, 0x53.
  EXPECT_EQ(order, (std::vector<uint32_t>{1 + d, 2 + d, 3 + d}));
}

TEST_F(CopyRecordsTest, NumbersThatWouldReachTheReservedOnesFault) {
  Put(Of(DataRecordKey(0x10, 0x20)), {'A'});
  try {
    // The sum is exactly kFirstReservedId, as 0x20 is added to kFirstReservedId - 0x20. This is
    // the lowest result that has to be refused.
    CopyTableRecords(*tree_, 0x10, *tree_, 0x11, kFirstReservedId - 0x20, false);
    // Reached only when the copy raised no fault. Without it the test would pass silently in that
    // case.
    FAIL() << "no fault";
  } catch (const EngineFault& fault) {
    EXPECT_EQ(fault.number(), kFaultCopyNumbersExhausted);
  }
}

TEST_F(CopyRecordsTest, AnUnknownRecordFaults) {
  Put(Cat({Be(0x10), {kDataRecordTag}, {1, 2}}), {});  // a data record key too short
  try {
    // Table 0x11 and a shift of 1 are harmless values, so the malformed key is what causes the
    // fault.
    CopyTableRecords(*tree_, 0x10, *tree_, 0x11, 1, false);
    FAIL() << "no fault";
  } catch (const EngineFault& fault) {
    EXPECT_EQ(fault.number(), kFaultCopyUnknownRecord);
  }
}

}  // namespace
}  // namespace kv::engine
