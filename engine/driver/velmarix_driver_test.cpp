// The Velmarix driver end to end: the demo's STATES and PEOPLE declarations
// on real files, through FileOperation.
#include "engine/tx/transactional_file.h"
#include "engine/store/faults.h"
#include "engine/driver/velmarix_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/store/record_catalogue.h"
#include "engine/store/record_tree.h"
#include "engine/table/table_store.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "filesvc/driver/driver.h"
#include "filesvc/driver/driver_instance.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "platform/test_names.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;
using test_support::VelmarixTest;

// The record number comes back as the operation's return value, so the arguments can stay at their
// defaults.
int32_t PointerFile(FileDeclaration& file) {
  OperationArguments args;
  return FileOperation(kOpPOINTERfile, file, args);
}

// Binary mode keeps line-end translation out of the comparison. A file that cannot be opened gives
// an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class VelmarixDriverTest : public VelmarixTest {
 protected:
  // Each added record becomes the current one, so the last code in the list is current afterwards.
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void AddStates(std::initializer_list<const char*> codes) {
    for (const char* code : codes) {
      SetState(code);
      Add(states());
      ASSERT_EQ(ErrorCode(), 0) << code << ": " << ErrorText();
    }
  }
  void AddPeople() {
    // The rows are chosen so that the orders differ: added 30, 10, 20, 40, 5; by id 5, 10, 20, 30,
    // 40; by name 10, 40, 30, 20, 5. Records 30 and 20 have equal names but for case.
    const struct { int32_t id; const char* surname; const char* given; const char* state; } rows[] = {
        {30, "smith", "ann", "AK"}, {10, "Brown", "Gus", "ca"}, {20, "SMITH", "Ann", "TX"},
        {40, "jones", "Hana", "TX"}, {5, "Smith", "Zed", "ny"},
    };
    for (const auto& row : rows) {
      SetPerson(row.id, row.surname, row.given, row.state);
      Add(people());
      ASSERT_EQ(ErrorCode(), 0) << row.surname << ": " << ErrorText();
    }
  }
};

TEST_F(VelmarixDriverTest, SecondAkIsADuplicateThatDuplicateKeyNames) {
  CreateAndOpen(states());
  AddStates({"AK"});
  // The record just added is current and is not its own duplicate.
  EXPECT_EQ(DuplicateKey(stateKey()), 0);
  // The key ignores case, so "ak" clashes with the stored "AK" just as "AK" itself does.
  for (const char* code : {"AK", "ak"}) {
    SetState(code);
    Add(states());
    EXPECT_EQ(ErrorCode(), kDuplicateKey) << code;
    EXPECT_EQ(ErrorText(), "Creates Duplicate Key");
    // As the file handler does: read pointer 0 so that no record is current.
    GetFilePointer(states(), 0);
    EXPECT_EQ(ErrorCode(), kRecordNotFound);
    SetState(code);
    EXPECT_EQ(DuplicateKey(stateKey()), 1) << code;
  }
  SetState("TX");
  EXPECT_EQ(DuplicateKey(stateKey()), 0);
  // Both refused ADDs left neither a record nor a key entry behind.
  EXPECT_EQ(Records(states()), 1);
  EXPECT_EQ(RecordsKey(stateKey()), 1);
}

TEST_F(VelmarixDriverTest, GetByKeyFindsAStateWhateverItsCase) {
  CreateAndOpen(states());
  AddStates({"ak", "TX"});
  SetState("AK");
  GetFileKey(states(), stateKey());
  ASSERT_EQ(ErrorCode(), 0);
  // The search ignores case, but the record comes back as it was written: asking for "AK" loads
  // "ak".
  EXPECT_EQ(State(), "ak");
  SetState("ZZ");
  GetFileKey(states(), stateKey());
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
}

TEST_F(VelmarixDriverTest, StatesSurviveCloseAndReopen) {
  CreateAndOpen(states());
  AddStates({"TX", "AK", "ca"});
  Close(states());
  ASSERT_EQ(ErrorCode(), 0);
  Open(states(), kReadWriteDenyNone);
  // The two orders tell the key from the file: the codes were added as TX, AK, ca, and the key
  // sorts them as AK, ca, TX.
  SetKey(stateKey());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }),
            (std::vector<std::string>{"AK", "ca", "TX"}));
  SetFile(states());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }),
            (std::vector<std::string>{"TX", "AK", "ca"}));
}

TEST_F(VelmarixDriverTest, PeopleReadInNameKeyOrderIgnoringCaseAndDupsByRecordNumber) {
  CreateAndOpen(people());
  AddPeople();
  SetKey(nameKey());
  // "smith ann" and "SMITH Ann" are equal under NOCASE: added order.
  const std::vector<std::string> forward = {"10\tBrown\tGus\tca", "40\tjones\tHana\tTX",
                                            "30\tsmith\tann\tAK", "20\tSMITH\tAnn\tTX",
                                            "5\tSmith\tZed\tny"};
  EXPECT_EQ(ReadAll(people(), true, [&] { return Person(); }), forward);
  // The key is set again to start afresh from the other end. Backwards the equal names swap too:
  // 20 comes before 30.
  SetKey(nameKey());
  EXPECT_EQ(ReadAll(people(), false, [&] { return Person(); }),
            std::vector<std::string>(forward.rbegin(), forward.rend()));
}

TEST_F(VelmarixDriverTest, PeopleReadByRecordIdKey) {
  CreateAndOpen(people());
  AddPeople();
  SetKey(idKey());
  // Two characters are enough to tell the ids apart: "10" for a two-digit id, and the digit with
  // the tab after it for 5. As 5 comes first, the key sorts by number and not as text.
  std::vector<std::string> ids = ReadAll(people(), true, [&] { return Person().substr(0, 2); });
  EXPECT_EQ(ids, (std::vector<std::string>{"5\t", "10", "20", "30", "40"}));
}

// A NEXT or PREVIOUS only notes its read position; the text a saved state
// takes is made later, and must be the very text the driver's position gave
// right after that read: through changes of the record buffer, a PUT that
// moves the record in the key, reads that fail at either end, SKIP, RESET,
// REGET and file order. After every step an operation that is no sequence
// read (POINTERfile, whatever it answers) makes the text, and it is compared with the one
// recorded after the last successful NEXT or PREVIOUS.
TEST_F(VelmarixDriverTest, TheReadPositionIsTheTextThePositionHadAfterTheRead) {
  CreateAndOpen(people());
  AddPeople();
  FileDeclaration& file = people();
  std::string expected;
  std::string reset_to;  // a position taken by POSITIONkey for RESET and REGET
  // Reads one record and takes its position text at once, as the value to compare with later. A
  // failed read leaves the expected text as it was, because the driver must then keep the position
  // of the last read that succeeded.
  const auto read = [&](bool forward) {
    forward ? Next(file) : Previous(file);
    if (ErrorCode() != 0) return;
    DriverInstance& instance = *file.driverInstance;
    expected = instance.driver->RecordPosition(instance, file, instance.sequenceKey);
  };
  // Each step is a closure over the same file and expected text, so the steps depend on their
  // order: each starts from the position and buffer that the one before it left.
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"set by name", [&] { SetKey(nameKey()); }},
      {"next", [&] { read(true); }},
      {"next again", [&] { read(true); }},
      {"buffer changed", [&] { SetPerson(99, "Zulu", "Zed", "ZZ"); }},
      {"next after the buffer changed", [&] { read(true); }},
      {"put moving the record in the key",
       [&] {
         // Three NEXTs have passed Brown and jones and made "smith ann" current. Renamed to Aaron,
         // that record moves from the middle of the name key to its front, while the expected text
         // still stands for the name it was read under.
         SetPerson(40, "Aaron", "Hana", "TX");
         ASSERT_EQ(Put(file), 0) << ErrorText();
       }},
      {"previous", [&] { read(false); }},
      {"position for later", [&] { reset_to = PositionKey(nameKey()); }},
      {"previous at the start fails", [&] { read(false); read(false); read(false); }},
      {"next to the end and past it", [&] { for (int i = 0; i < 7; ++i) read(true); }},
      {"skip", [&] { SetKey(nameKey()); Skip(file, 2); }},
      {"next after the skip", [&] { read(true); }},
      {"reset by key", [&] { ASSERT_EQ(ResetKey(nameKey(), reset_to), 0); }},
      {"next after the reset", [&] { read(true); }},
      {"reget", [&] { ASSERT_EQ(RegetKey(nameKey(), reset_to), 0); }},
      {"previous after the reget", [&] { read(false); }},
      {"file order", [&] { SetFile(file); read(true); read(true); }},
      {"by id", [&] { SetKey(idKey()); read(false); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    PointerFile(file);  // 6 without a current record: the text is made all the same
    ASSERT_NE(file.driverInstance, nullptr);
    // Once the text is made, the note is used up; a flag still set would mean that
    // lastReadPosition had not been brought up to date.
    EXPECT_FALSE(file.driverInstance->readPositionNoted);
    EXPECT_EQ(file.driverInstance->lastReadPosition, expected);
  }
  // Without this, a run in which no read ever succeeded would compare empty texts and pass.
  EXPECT_FALSE(expected.empty());
}

TEST_F(VelmarixDriverTest, SetKeyKeyStartsAtTheValueAndDuplicateKeyIgnoresDupKeys) {
  CreateAndOpen(people());
  AddPeople();
  // Two records, 30 and 20, match this name when case is ignored. NEXT from the value gives the
  // first of them, 30, and PREVIOUS the last, 20.
  SetPerson(0, "SMITH", "ANN", "");
  SetKeyKey(nameKey());
  Next(people());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Person(), "30\tsmith\tann\tAK");
  // Record 20 has the same name as the current record 30, yet the answer is 0, because this key
  // allows duplicates.
  EXPECT_EQ(DuplicateKey(nameKey()), 0);
  SetPerson(0, "SMITH", "ANN", "");
  SetKeyKey(nameKey());
  Previous(people());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Person(), "20\tSMITH\tAnn\tTX");
}

TEST_F(VelmarixDriverTest, OptLeavesBlankRecordsOutOfTheKey) {
  CreateAndOpen(states());
  AddStates({"AK", "", "TX"});
  EXPECT_EQ(Records(states()), 3);
  // Three records but two entries: the blank code is stored in the file and left out of the key.
  EXPECT_EQ(RecordsKey(stateKey()), 2);
  SetKey(stateKey());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }),
            (std::vector<std::string>{"AK", "TX"}));
  SetState("");
  Add(states());  // a second blank record clashes with nothing
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(VelmarixDriverTest, PutMovesTheKeyEntryAndRefusesAClash) {
  CreateAndOpen(states());
  AddStates({"AK", "TX"});
  SetState("NY");
  Put(states());  // the current record is TX
  ASSERT_EQ(ErrorCode(), 0);
  // The current record now holds NY, so "ak" clashes with the entry of another record, AK, and not
  // with its own.
  SetState("ak");
  Put(states());
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  SetKey(stateKey());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }),
            (std::vector<std::string>{"AK", "NY"}));
  // The refused PUT must leave the old entry in place: still AK and NY, with TX gone since the
  // first PUT.
  EXPECT_EQ(RecordsKey(stateKey()), 2);
}

TEST_F(VelmarixDriverTest, DeleteRemovesRecordAndEntry) {
  CreateAndOpen(states());
  AddStates({"AK", "TX"});
  SetState("AK");
  GetFileKey(states(), stateKey());
  Delete(states());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Records(states()), 1);
  EXPECT_EQ(RecordsKey(stateKey()), 1);
  // DELETE leaves no current record, so there is nothing for PUT to rewrite.
  Put(states());
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
  // The code is free again only because the key entry went together with the record; a leftover
  // entry would make this ADD a duplicate.
  SetState("AK");
  Add(states());
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(VelmarixDriverTest, RecordNumbersKeepRisingAfterDeletingTheHighest) {
  CreateAndOpen(states());
  AddStates({"AK", "TX"});
  // TX was added last and is therefore current, so this is the highest number in the file.
  const int32_t tx = PointerFile(states());
  Delete(states());
  AddStates({"NY"});
  // The number of a deleted record is not given out again, so a pointer kept from before the
  // DELETE finds no record instead of finding NY.
  EXPECT_GT(PointerFile(states()), tx);
  GetFilePointer(states(), tx);
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
}

// A declaration of STATES whose key lacks NOCASE: its stored definition
// differs in the attribute of key 1.
std::unique_ptr<OwnedDeclaration> StatesWithoutNocase() {
  auto base = MakeStatesDeclaration(VelmarixDriverEntry);
  KeyDeclaration key = *base->key(kStaStateKey);
  // Only this one bit is cleared, on a copy of the key, so the mismatch has a single cause and the
  // error has to name it.
  key.attributes &= ~kKeyNocase;
  return std::make_unique<OwnedDeclaration>(base->file(), std::vector<KeyDeclaration>{key},
                                            std::vector<MemoDeclaration>{});
}

TEST_F(VelmarixDriverTest, MismatchedDeclarationGives47AndChangesNothing) {
  CreateAndOpen(states());
  AddStates({"AK"});
  Close(states());
  // Read after the close, so that the comparison at the end shows only what the refused OPEN and
  // the CLOSE after it did to the file.
  const std::string before = FileBytes(Path("STATES.VMX"));
  extra_.push_back(StatesWithoutNocase());
  FileDeclaration& other = extra_.back()->file();
  Open(other, kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
  EXPECT_EQ(FileErrorCode(), "KEY : 1 : ATTRIBUTE : D00001");
  EXPECT_EQ(FileErrorText(), "Component does not match physical file structure");
  Close(other);
  EXPECT_EQ(FileBytes(Path("STATES.VMX")), before);
}

TEST_F(VelmarixDriverTest, OpenOfAMissingTableOrFileFails) {
  Open(states(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  CreateAndOpen(people());
  Close(people());
  // Now a file with the right name exists, so the failure is no longer a missing file but a table
  // that does not fit the declaration.
  std::filesystem::rename(Path("PEOPLE.VMX"), Path("STATES.VMX"));
  Open(states(), kReadWriteDenyNone);  // a file without the table UNNAMED of STATES' shape
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
}

TEST_F(VelmarixDriverTest, CreateWithoutTheAttributeGives54) {
  // A copy is changed, so states() keeps its attribute. extra_ holds the new declaration beyond
  // this statement, as the file operation works on it by reference.
  FileDeclaration file = states();
  file.attributes &= ~kFileCreate;
  extra_.push_back(std::make_unique<OwnedDeclaration>(
      file, std::vector<KeyDeclaration>{*states_->key(0)}, std::vector<MemoDeclaration>{}));
  Create(extra_.back()->file());
  EXPECT_EQ(ErrorCode(), kNoCreateAttribute);
}

TEST_F(VelmarixDriverTest, OpenWithAnEmptyNameGives45) {
  FileDeclaration file = states();
  file.name = "";
  // The length is cleared along with the name, so that the two agree.
  file.nameLength = 0;
  extra_.push_back(std::make_unique<OwnedDeclaration>(
      file, std::vector<KeyDeclaration>{*states_->key(0)}, std::vector<MemoDeclaration>{}));
  Open(extra_.back()->file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kInvalidFilename);
}

TEST_F(VelmarixDriverTest, NameAfterOpenIsTheCompletedFileName) {
  CreateAndOpen(states());
  EXPECT_EQ(Name(states()), Path("STATES.VMX"));
}

// Each code runs as a test of its own, on a newly created file and with the operation's name in
// the test name, so a failure shows which code was answered differently.
class UnsupportedCodeTest : public VelmarixDriverTest,
                            public ::testing::WithParamInterface<int32_t> {};

TEST_P(UnsupportedCodeTest, Answers80) {
  CreateAndOpen(states());
  AddStates({"AK"});  // some codes need a current record to reach the driver
  OperationArguments args;
  FileOperation(GetParam(), states(), args);
  EXPECT_EQ(ErrorCode(), kUnsupportedFunction);
}

INSTANTIATE_TEST_SUITE_P(Codes, UnsupportedCodeTest,
                         ::testing::Values(kOpADDfilelen, kOpGETfileptrlen, kOpNULL, kOpBUFFER,
                                           kOpSETview, kOpDO_PROPERTY, kOpGETNULLS,
                                           kOpSQLCALLBACK),
    [](const auto& info) { return std::string(filesvc::OperationName(info.param)); });

TEST_F(VelmarixDriverTest, TransactionFramingAndStreamSucceed) {
  CreateAndOpen(states());
  StartTransaction(states(), 0);
  EXPECT_EQ(ErrorCode(), 0);
  AddStates({"AK"});
  EndTransaction(states(), 0);
  EXPECT_EQ(ErrorCode(), 0);
  Stream(states());
  EXPECT_EQ(ErrorCode(), 0);
  // These two are added while the stream is on; the final count of 3 takes them together with the
  // one from the transaction.
  AddStates({"TX", "NY"});
  Flush(states());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Records(states()), 3);
}

TEST_F(VelmarixDriverTest, AddWithoutDataStatisticsGives5AndLeavesNothing) {
  CreateAndOpen(states());
  AddStates({"AK"});
  Close(states());
  {
    // The inner block ends the life of this direct access to the file before the driver opens it
    // again.
    TransactionalFile raw;
    ASSERT_EQ(raw.Open(Path("STATES.VMX"), kShareDenyNone | 2, ""), 0);
    RecordTree tree(&raw);
    const auto table = FindTableNumber(tree, "UNNAMED");
    ASSERT_TRUE(table.has_value());
    // ADD needs the table's data statistics; taking away this one record leaves the rest of the
    // table readable.
    tree.Delete(tree.FindExact(StatisticsKey(*table, kDataStatisticsIndex)));
    ASSERT_EQ(raw.Commit(), 0);
  }
  ExpectDamaged("STATES.VMX");
  Open(states(), kReadWriteDenyNone);
  SetState("TX");
  Add(states());
  EXPECT_EQ(ErrorCode(), kAccessDenied);
  // The refused ADD made no key entry, and the read in file order shows that it stored no record
  // either.
  EXPECT_EQ(RecordsKey(stateKey()), 1);
  SetFile(states());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }), (std::vector<std::string>{"AK"}));
}

// Plants a data record at the number the next ADD will take, so that the
// ADD faults on inserting its record after its key entry was made.
void PlantNextRecord(const std::string& path) {
  TransactionalFile raw;
  ASSERT_EQ(raw.Open(path, kShareDenyNone | 2, ""), 0);
  RecordTree tree(&raw);
  const auto table = FindTableNumber(tree, "UNNAMED");
  ASSERT_TRUE(table.has_value());
  // ADD takes the number after the header's last one: with a last number of 7 it would use 8, and
  // 8 is planted here. The header is left alone, so ADD still arrives at the same number.
  const uint32_t next = IdValue(raw.header().lastId) + 1;
  const auto key = DataRecordKey(*table, next);
  std::vector<uint8_t> bytes(key.begin(), key.end());
  // Two bytes of data, the length of a STATES record.
  bytes.push_back('Q');
  bytes.push_back('Q');
  tree.Insert(TreeRecord::Make(bytes, key.size()));
  ASSERT_EQ(raw.Commit(), 0);
}

TEST_F(VelmarixDriverTest, FaultDamagesTheInstanceAndItsChangesAreDiscarded) {
  CreateAndOpen(states());
  AddStates({"AK"});
  Close(states());
  PlantNextRecord(Path("STATES.VMX"));
  ExpectDamaged("STATES.VMX");  // the planted record has no key entry
  Open(states(), kReadWriteDenyNone);
  SetState("ZZ");
  Add(states());
  EXPECT_EQ(ErrorCode(), kFileSystemError);
  const std::string fault = FileErrorCode();
  // The general error code says only that the file system failed; the number of the engine fault
  // is passed on as text in the file error code.
  EXPECT_EQ(fault, std::to_string(kFaultDuplicateKey));
  EXPECT_EQ(FileErrorText(), "Possible data corruption in file");
  // Setting the file order adds nothing to the file, yet it fails with the same fault: the damage
  // stays with the instance until CLOSE.
  SetFile(states());
  EXPECT_EQ(ErrorCode(), kFileSystemError);
  EXPECT_EQ(FileErrorCode(), fault);
  Close(states());
  EXPECT_EQ(ErrorCode(), 0);
  Open(states(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);
  // The entry for ZZ was made before the fault. Not finding it after the reopen shows that it was
  // dropped with the rest of the failed ADD.
  SetState("ZZ");
  GetFileKey(states(), stateKey());
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_EQ(RecordsKey(stateKey()), 1);
}

TEST_F(VelmarixDriverTest, TwoTablesInOneFile) {
  auto [ts, tp] = TwoTables();
  CreateAndOpen(ts);
  CreateAndOpen(tp);
  // A table with a name of its own inside a shared file is reported as the file's path followed by
  // the table's name.
  EXPECT_EQ(Name(ts), Path("demo.VMX") + "\\!STATES");
  std::memcpy(ts.recordBuffer, "AK", 2);
  Add(ts);
  ASSERT_EQ(ErrorCode(), 0);
  const int32_t state_record = PointerFile(ts);
  std::memset(tp.recordBuffer, ' ', tp.recordLength);
  Add(tp);
  ASSERT_EQ(ErrorCode(), 0);
  // Record numbers are counted per file and not per table, so records of two tables in one file
  // never share a number.
  EXPECT_NE(PointerFile(tp), state_record);
  EXPECT_EQ(Records(ts), 1);
  EXPECT_EQ(Records(tp), 1);
}

// The arguments are taken by value, so a call can leave them out or pass a temporary, and the
// caller does not see what the operation changes in them.
int32_t Code(int32_t opcode, FileDeclaration& file, OperationArguments args = {}) {
  return FileOperation(opcode, file, args);
}

TEST_F(VelmarixDriverTest, EmptyRemovesEveryRecordAndKeepsTheTableUsable) {
  Create(states());
  Open(states(), 0x12);  // read/write, deny all: EMPTY needs exclusive use
  ASSERT_EQ(ErrorCode(), 0);
  AddStates({"AK", "TX"});
  Code(kOpEMPTY, states());
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Records(states()), 0);
  EXPECT_EQ(RecordsKey(stateKey()), 0);
  AddStates({"AK"});
  Close(states());
  Open(states(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0);  // the definition is still there
  SetKey(stateKey());
  EXPECT_EQ(ReadAll(states(), true, [&] { return State(); }), (std::vector<std::string>{"AK"}));
}

TEST_F(VelmarixDriverTest, DuplicateOfTheFileTestsEveryKey) {
  CreateAndOpen(states());
  AddStates({"AK"});
  SetState("ak");
  EXPECT_EQ(Duplicate(states()), 0);  // the current record is the AK itself
  // With no current record there is nothing to exempt, so the stored AK now counts as a duplicate
  // of "ak".
  GetFilePointer(states(), 0);
  SetState("ak");
  EXPECT_EQ(Duplicate(states()), 1);
  SetState("TX");
  EXPECT_EQ(Duplicate(states()), 0);
}

TEST_F(VelmarixDriverTest, PutFilePointerRewritesTheNamedRecord) {
  CreateAndOpen(states());
  AddStates({"AK", "TX"});
  // TX is current and was added directly after AK, so AK's number is one lower; the State() check
  // below confirms it.
  const int32_t ak = PointerFile(states()) - 1;
  GetFilePointer(states(), ak);
  ASSERT_EQ(ErrorCode(), 0);
  ASSERT_EQ(State(), "AK");
  SetState("NY");
  OperationArguments args;
  args.pointer = ak;
  FileOperation(kOpPUTfileptr, states(), args);
  ASSERT_EQ(ErrorCode(), 0);
  SetState("ny");
  GetFileKey(states(), stateKey());
  ASSERT_EQ(ErrorCode(), 0);
  // The rewrite changed the key entry but kept the record number.
  EXPECT_EQ(PointerFile(states()), ak);
}

TEST_F(VelmarixDriverTest, PositionsLeadBackToTheirRecords) {
  CreateAndOpen(states());
  AddStates({"AK", "TX"});
  // Both positions are taken while TX is current. Reading pointer 0 before each REGET clears the
  // current record, so the TX that appears can only come from the position.
  const std::string by_key = PositionKey(stateKey());
  const std::string by_number = PositionFile(states());
  ASSERT_EQ(by_number.size(), 4u);
  GetFilePointer(states(), 0);
  RegetKey(stateKey(), by_key);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(State(), "TX");
  GetFilePointer(states(), 0);
  RegetFile(states(), by_number);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(State(), "TX");
  Delete(states());
  // A position is no copy of the record: once TX is deleted, the same text leads to nothing.
  RegetKey(stateKey(), by_key);
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
}

TEST_F(VelmarixDriverTest, CountsAndSizes) {
  CreateAndOpen(states());
  AddStates({"AK", "TX", "NY"});
  OperationArguments more;
  // The answer is whether the table holds more records than asked about, not how many it has: with
  // three records, 2 gives 1 and 3 gives 0.
  more.records = 2;
  EXPECT_EQ(Code(kOpCOUNTRECORDS, states(), more), 1);
  more.records = 3;
  EXPECT_EQ(Code(kOpCOUNTRECORDS, states(), more), 0);
  EXPECT_EQ(Bytes(states()), 2);  // with a current record: the record length
  GetFilePointer(states(), 0);
  EXPECT_EQ(Bytes(states()), static_cast<int32_t>(std::filesystem::file_size(Path("STATES.VMX"))));
}

TEST_F(VelmarixDriverTest, FullBuildPropertyReadsBackWhatWasSet) {
  CreateAndOpen(states());
  EXPECT_EQ(GetProperty(states(), "29232"), "");
  // The property is kept as a switch and not as text: "on" reads back as "1", and the empty value
  // switches it off again.
  SetProperty(states(), "29232", "on");
  EXPECT_EQ(GetProperty(states(), "29232"), "1");
  SetProperty(states(), "29232", "");
  EXPECT_EQ(GetProperty(states(), "29232"), "");
  EXPECT_EQ(GetProperty(states(), "29453"), "VELMARIX");
}

TEST_F(VelmarixDriverTest, StartTransactionKeepsOtherThreadsOutUntilEndTransaction) {
  CreateAndOpen(states());
  StartTransaction(states(), 0);
  ASSERT_EQ(ErrorCode(), 0);
  std::atomic<bool> done{false};
  std::thread other([&done] {
    // The other thread works on its own copy of the declaration, made and destroyed within that
    // thread. The path through key 0 leads back to the file declaration that the copy is made
    // from.
    auto copy = OwnedDeclaration::CopyForThread(*MakeStatesDeclaration(VelmarixDriverEntry)
                                                     ->key(0)
                                                     ->file);
    Open(copy->file(), kReadWriteDenyNone);  // waits for the writer lock
    done = true;
    EXPECT_EQ(ErrorCode(), 0);
    // The thread gets in only after ENDTRAN, so it counts both records of the transaction.
    EXPECT_EQ(Records(copy->file()), 2);
    Destroy(copy->file(), 0);
  });
  AddStates({"AK", "TX"});  // the transaction's own operations pass
  // done is set after Open returns, so it stays false as long as the transaction keeps the lock.
  EXPECT_FALSE(done);
  EndTransaction(states(), 0);
  // The join can return only once the transaction has ended; before EndTransaction it would wait
  // for ever.
  other.join();
  EXPECT_TRUE(done);
}

TEST_F(VelmarixDriverTest, RemoveDropsATableAndTheFileWithItsLastTable) {
  auto [ts, tp] = TwoTables();
  Create(ts);
  Create(tp);
  ASSERT_EQ(ErrorCode(), 0);
  Code(kOpREMOVE, ts);
  ASSERT_EQ(ErrorCode(), 0);
  // The file has to stay, since it still holds the PEOPLE table.
  ASSERT_TRUE(std::filesystem::exists(Path("demo.VMX")));
  Open(ts, kReadWriteDenyNone);
  // A table missing from a file that exists gives the same error as a missing file.
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  Open(tp, kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), 0);
  Close(tp);
  Code(kOpREMOVE, ts);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  // This was the last table, so the file itself goes as well.
  Code(kOpREMOVE, tp);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("demo.VMX")));
}

// REMOVE opens the table first: a declaration that does not match what is
// stored (here PEOPLE's record on STATES' table) gives 47 and removes
// nothing, neither a table of a file of several nor a file of one.
TEST_F(VelmarixDriverTest, RemoveWithAnotherDeclarationGives47AndRemovesNothing) {
  auto [ts, tp] = TwoTables();
  Create(ts);
  Create(tp);
  CreateAndOpen(states());
  Close(states());
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  struct Case {
    FileDeclaration* wrong;
    FileDeclaration* right;
    const char* file;
  } cases[] = {
      {&Declared(true, "demo\\!states"), &ts, "demo.VMX"},
      {&Declared(true, "STATES"), &states(), "STATES.VMX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Code(kOpREMOVE, *c.wrong);
    EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
    EXPECT_EQ(FileErrorText(), "Component does not match physical file structure");
    // Opening with the matching declaration shows that the refused REMOVE left the table whole.
    Open(*c.right, kReadWriteDenyNone);
    EXPECT_EQ(ErrorCode(), 0) << "the table is gone";
    Close(*c.right);
    // The same operation now succeeds, so the declaration alone was the reason for the refusal.
    Code(kOpREMOVE, *c.right);
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  }
  // demo.VMX still holds PEOPLE, while STATES.VMX had a single table and went with it.
  EXPECT_TRUE(std::filesystem::exists(Path("demo.VMX")));
  EXPECT_FALSE(std::filesystem::exists(Path("STATES.VMX")));
}

}  // namespace
}  // namespace kv::engine
