// The engine options through the Velmarix driver end to end: SEND texts,
// the declaration's driver string at OPEN, and property 29232.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/velmarix_driver.h"
#include "engine/store/cache_budget.h"
#include "engine/testing/velmarix_test_fixture.h"
#include "engine/tx/transaction_set.h"
#include "filesvc/driver/name_queue.h"
#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/values/record_descriptor.h"
#include "filesvc/declarations/system_declarations.h"

namespace kv::engine {
namespace {

using namespace filesvc;
using test_support::kReadWriteDenyNone;
using test_support::VelmarixTest;

// Binary mode keeps line-ending translation from hiding a changed byte. The stream is not checked,
// so a file that cannot be opened gives an empty string; two results mean something only when the
// path exists.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One SEND text and the answer it must give. The answer is the value before the call, so what a
// text has set shows in a later step that names the same option.
struct SendStep {
  const char* text;
  const char* answer;
};

// Builds declarations beside the fixture's own. Each one is held through a unique_ptr in extra_,
// so the reference a helper returns stays valid when a later call makes the vector grow.
class VelmarixOptionsTest : public VelmarixTest {
 protected:
  // Sends every text in order and compares each answer.
  void ExpectAnswers(FileDeclaration& file, std::initializer_list<SendStep> steps) {
    // The steps depend on each other: each answer reflects the texts sent before it. EXPECT rather
    // than ASSERT lets the remaining steps run after a mismatch, though one wrong set can then
    // make the following answers wrong too.
    for (const SendStep& step : steps) {
      EXPECT_EQ(Send(file, step.text), step.answer) << "SEND " << step.text;
      // An unknown option or a bad value is not an error either: the code must stay 0 after each
      // text.
      EXPECT_EQ(ErrorCode(), 0) << step.text << ": " << ErrorText();
    }
  }

  // Another declaration of the demo's STATES, with its own driver string.
  FileDeclaration& StatesWith(const char* driver_string) {
    // The demo declaration serves as a pattern and goes away on return. The copy is changed before
    // anything is opened through it, and it keeps the table's name, so it opens the same
    // STATES.VMX.
    const std::unique_ptr<OwnedDeclaration> base = MakeStatesDeclaration(VelmarixDriverEntry);
    FileDeclaration file = base->file();
    file.driverString = driver_string;
    // Text and length are separate members and must change together. The tests pass string
    // literals, which outlive the declaration that points to them.
    file.driverStringLength = static_cast<int32_t>(std::strlen(driver_string));
    extra_.push_back(std::make_unique<OwnedDeclaration>(
        file, std::vector<KeyDeclaration>{*base->key(kStaStateKey)},
        std::vector<MemoDeclaration>{}));
    return extra_.back()->file();
  }

  // Table AMOUNTS of AMOUNTS.VMX: a 2-byte code and a 4-byte DECIMAL with
  // `places` decimal places, no keys.
  FileDeclaration& Amounts(uint8_t places, const char* driver_string = "") {
    FieldDeclaration code;
    code.type = TypeNumber(DataType::STRING);
    code.label = "AMO:CODE";
    code.length = 2;
    FieldDeclaration amount;
    amount.type = TypeNumber(DataType::DECIMAL);
    amount.label = "AMO:AMOUNT";
    amount.length = 4;
    amount.places = places;
    // The fields lie one after the other, 2 + 4 = 6 bytes. That 6 must agree with the length given
    // to the encoder and with recordLength below.
    const std::vector<FieldDeclaration> fields = {code, amount};
    DescriptorResult<std::vector<uint8_t>> encoded = EncodeRecordDescriptor(6, fields);
    // ASSERT cannot be used here because it returns without a value, and this function returns a
    // reference.
    EXPECT_TRUE(encoded.ok()) << encoded.error().Describe();
    // The declaration keeps a bare pointer to these bytes. Because the vector sits on the heap,
    // growth of descriptors_ moves its owner but not the bytes.
    descriptors_.push_back(std::make_unique<std::vector<uint8_t>>(encoded.value()));
    FileDeclaration file;
    file.driverEntry = VelmarixDriverEntry;
    file.name = "AMOUNTS";
    file.nameLength = 7;
    file.recordLength = 6;
    file.recordDescriptor = descriptors_.back()->data();
    file.attributes = kFileCreate;
    file.driverString = driver_string;
    file.driverStringLength = static_cast<int32_t>(std::strlen(driver_string));
    extra_.push_back(std::make_unique<OwnedDeclaration>(file, std::vector<KeyDeclaration>{},
                                                        std::vector<MemoDeclaration>{}));
    return extra_.back()->file();
  }


  // Owns the encoded record descriptors that the AMOUNTS declarations point to; an entry must stay
  // as long as its declaration is in use.
  std::vector<std::unique_ptr<std::vector<uint8_t>>> descriptors_;
};

// A set is proved by the step after it: FULLBUILD=on answers OFF, and then FULLBUILD answers ON. A
// switch value that is neither on nor off is not ignored: DECIMALCHECK=no turns OFF back to ON,
// while FULLBUILD=yes leaves OFF. FLAGS goes up to 32 unsigned bits, so 4000000000 is kept, but
// 4294967296, which is 2^32, leaves the old value standing, as does a word. Case does not matter,
// and blanks around the equals sign and at the end are dropped.
TEST_F(VelmarixOptionsTest, SendAnswersTheValueBeforeTheCall) {
  CreateAndOpen(states());
  ExpectAnswers(states(), {
      {"FULLBUILD=on", "OFF"},
      {"FULLBUILD", "ON"},
      {"fullbuild = off", "ON"},
      {"FullBuild=yes", "OFF"},
      {"FULLBUILD", "OFF"},
      {"DECIMALCHECK", "ON"},
      {"decimalcheck", "ON"},
      {"DecimalCheck = off", "ON"},
      {"DECIMALCHECK=no", "OFF"},
      {"DECIMALCHECK", "ON"},
      {"FLAGS", "0"},
      {"FLAGS=4000000000", "0"},
      {"flags", "4000000000"},
      {"FLAGS=lots", "4000000000"},
      {"FLAGS=4294967296", "4000000000"},
      {"FLAGS", "4000000000"},
      {"TCF", ""},
      {"TCF = /srv/shared/kelvardo.tcf  ", ""},
      {"tcf", "/srv/shared/kelvardo.tcf"},
      {"PNMQ=140737488355328", ""},
      {"NOSUCHOPTION=1", ""},
      {"", ""},
  });
}

// PNMQ fills a queue the program got from the runtime with every table name
// of the file, in name order, whether the table is open or not; a number
// that is no such queue fills nothing.
TEST_F(VelmarixOptionsTest, PnmqFillsARegisteredQueueWithTheTablesOfTheFile) {
  // The tables are created out of name order, and the plain name "demo" makes the table UNNAMED.
  // The sorted list expected below therefore cannot come from creation order.
  for (const char* name : {"demo\\!orders", "demo\\!accounts", "demo"}) {
    Create(Declared(false, name));
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
  FileDeclaration& orders = Declared(false, "demo\\!orders");
  const std::vector<std::string> all = {"ACCOUNTS", "ORDERS", "UNNAMED"};
  const NameQueueHandle queue = NewNameQueue();
  EXPECT_EQ(Send(orders, "PNMQ=" + std::to_string(queue)), "");
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(NameQueueEntries(queue), all) << "closed";
  // Without this the entries of the first fill would still be in the queue, and the check on the
  // open table would not show what the second fill did.
  ClearNameQueue(queue);
  Open(orders, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Send(orders, "PNMQ = " + std::to_string(queue)), "");
  EXPECT_EQ(NameQueueEntries(queue), all) << "open";
  Close(orders);
  // A handle no longer (or never) given out names nothing.
  FreeNameQueue(queue);
  EXPECT_EQ(Send(orders, "PNMQ=" + std::to_string(queue)), "");
  EXPECT_EQ(Send(orders, "PNMQ=" + std::to_string(queue + 1000)), "");
  EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  // A freed handle lists nothing, so this also shows that the two SENDs above did not bring the
  // queue back.
  EXPECT_TRUE(NameQueueEntries(queue).empty());
}

// The value is read back through another declaration after a CLOSE, so it must come from the file
// and not from the memory of the instance that set it.
TEST_F(VelmarixOptionsTest, FlagsAreKeptInTheTable) {
  CreateAndOpen(states());
  EXPECT_EQ(Send(states(), "FLAGS=77"), "0");
  Close(states());
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // A new declaration of the same table finds the value in the file.
  FileDeclaration& other = StatesWith("");
  Open(other, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Send(other, "FLAGS"), "77");
  // The place where FLAGS is stored does not count as a record of the table.
  EXPECT_EQ(Records(other), 0);
}

TEST_F(VelmarixOptionsTest, FlagsAndPnmNeedAnOpenTable) {
  CreateAndOpen(states());
  EXPECT_EQ(Send(states(), "FLAGS=9"), "0");
  Close(states());
  EXPECT_EQ(Send(states(), "FLAGS"), "");
  // The new value is dropped, not kept for later: after the reopen the answer is still 9, not 12.
  EXPECT_EQ(Send(states(), "FLAGS=12"), "");
  EXPECT_EQ(Send(states(), "PNM"), "");
  Open(states(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Send(states(), "FLAGS"), "9");
}

TEST_F(VelmarixOptionsTest, UnknownTextsAndPnmqChangeNothing) {
  CreateAndOpen(states());
  SetState("AK");
  Add(states());
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Send(states(), "FLAGS=5"), "0");
  EXPECT_EQ(Send(states(), "TCF=one.tcf"), "");
  // Taken after a record, FLAGS and TCF have been set, so the file and the options hold something
  // that a misread text could change.
  const std::string before = FileBytes(Path("STATES.VMX"));
  // An option name must match from the first character and in full, so a leading blank or the
  // shortened FULL makes the text unknown. The PNMQ texts name no queue the program was given.
  for (const char* text : {"XYZZY", "XYZZY=ON", " FULLBUILD=ON", "FULL=ON", "PNMQ=4096",
                           "PNMQ", "PNMQ=not a number"}) {
    EXPECT_EQ(Send(states(), text), "") << text;
    EXPECT_EQ(ErrorCode(), 0) << text;
  }
  EXPECT_EQ(FileBytes(Path("STATES.VMX")), before);
  // The file's bytes would not show a switch that changed in memory alone, so the options are
  // asked as well.
  ExpectAnswers(states(), {
      {"FULLBUILD", "OFF"},
      {"DECIMALCHECK", "ON"},
      {"FLAGS", "5"},
      {"TCF", "one.tcf"},
  });
  EXPECT_EQ(GetProperty(states(), "29232"), "");
  EXPECT_EQ(Records(states()), 1);
}

TEST_F(VelmarixOptionsTest, PnmNamesTheNextTableOfTheFile) {
  auto [ts, tp] = TwoTables();
  CreateAndOpen(ts);
  CreateAndOpen(tp);
  // PNM takes its names from the file, so PEOPLE must still be found with its table closed.
  Close(tp);
  // The answer is the first table name strictly above the given one, whether or not the given name
  // exists. With PEOPLE and STATES in the file, A gives PEOPLE, PEOPLE and PEOPLEX both give
  // STATES, and STATES gives an empty text because nothing follows. No name at all starts from the
  // first table.
  ExpectAnswers(ts, {
      {"PNM", "PEOPLE"},
      {"PNM=", "PEOPLE"},
      {"PNM=A", "PEOPLE"},
      {"PNM=people", "STATES"},
      {"PNM = PEOPLE   ", "STATES"},
      {"PNM=PEOPLEX", "STATES"},
      {"PNM=STATES", ""},
      {"PNM=ZZZ", ""},
  });
}

TEST_F(VelmarixOptionsTest, ControlFileIsKeptAcrossCloseAndOpen) {
  CreateAndOpen(states());
  // In a SEND text the slashes belong to the value; they do not start a new option as they do in a
  // driver string.
  EXPECT_EQ(Send(states(), "TCF=//server/share/kelvardo.tcf"), "");
  Close(states());
  EXPECT_EQ(Send(states(), "TCF"), "//server/share/kelvardo.tcf");
  Open(states(), kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // An equals sign with nothing after it clears the name, whereas TCF alone just reads it. The
  // clearing call still answers the old name, so the next SEND is needed to see the effect.
  EXPECT_EQ(Send(states(), "TCF="), "//server/share/kelvardo.tcf");
  EXPECT_EQ(Send(states(), "TCF"), "");
}

TEST_F(VelmarixOptionsTest, DriverStringIsAppliedAtOpen) {
  CreateAndOpen(states());
  Close(states());
  FileDeclaration& file =
      StatesWith("/FULLBUILD=ON/DecimalCheck=OFF/TCF=ctl.tcf");
  // Making the declaration applies nothing: until OPEN the property is empty and TCF is unset,
  // although the driver string names both.
  EXPECT_EQ(GetProperty(file, "29232"), "");
  EXPECT_EQ(Send(file, "TCF"), "");
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(GetProperty(file, "29232"), "1");
  ExpectAnswers(file, {
      {"FULLBUILD", "ON"},
      {"DECIMALCHECK", "OFF"},
      {"TCF", "ctl.tcf"},
  });
  // A change made by SEND lasts until the next OPEN applies the string again.
  EXPECT_EQ(Send(file, "FULLBUILD=OFF"), "ON");
  Close(file);
  // CLOSE leaves the value SEND has set; the OPEN that follows is what brings back ON from the
  // driver string.
  EXPECT_EQ(Send(file, "FULLBUILD"), "OFF");
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Send(file, "FULLBUILD"), "ON");
}

// CACHESIZE is the process's page cache budget: a driver string sets it at
// OPEN, SEND reads and changes it, and every file sees the same figure.
TEST_F(VelmarixOptionsTest, CacheSizeIsTheProcessBudget) {
  // The budget belongs to the process and outlives this fixture, so the old limit is kept here and
  // put back at the end for the tests that follow.
  const size_t saved = CacheBudget::Process().limit();
  CreateAndOpen(states());
  Close(states());
  FileDeclaration& file = StatesWith("/CACHESIZE=48M/FULLBUILD=ON");
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // The suffix M multiplies by 2^20, so 48M is 50331648 bytes. SEND answers in plain bytes, not in
  // the form that was given.
  EXPECT_EQ(CacheBudget::Process().limit(), size_t{48} << 20);
  EXPECT_EQ(Send(file, "FULLBUILD"), "ON");
  EXPECT_EQ(Send(file, "CACHESIZE=96m"), std::to_string(size_t{48} << 20));
  // Asked through a declaration that is closed and did not set the value: it still sees 96 << 20 =
  // 100663296.
  EXPECT_EQ(Send(states(), "CACHESIZE"), std::to_string(size_t{96} << 20));
  EXPECT_EQ(Send(file, "CACHESIZE=much"), std::to_string(size_t{96} << 20));
  EXPECT_EQ(CacheBudget::Process().limit(), size_t{96} << 20);
  CacheBudget::Process().set_limit(saved);
}

TEST_F(VelmarixOptionsTest, TcfInADriverStringTakesTheRestOfIt) {
  CreateAndOpen(states());
  Close(states());
  FileDeclaration& file = StatesWith("/TCF=a.tcf/FULLBUILD=ON");
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Send(file, "TCF"), "a.tcf/FULLBUILD=ON");
  // The text after the TCF name is used twice: it is part of the file name, and it is still read
  // as options, so FULLBUILD is on as well.
  EXPECT_EQ(Send(file, "FULLBUILD"), "ON");
}

// OPEN applies the driver string before it looks for the file, so its
// options count even when the open fails; the process-wide TCF too.
TEST_F(VelmarixOptionsTest, DriverStringAppliesAtOpenAlsoWhenTheOpenFails) {
  // No STATES.VMX has been created in this test, so the first OPEN has no file to find.
  FileDeclaration& file = StatesWith("/FULLBUILD=ON/TCF=missing.tcf");
  Open(file, kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  EXPECT_EQ(GetProperty(file, "29232"), "1");
  EXPECT_EQ(Send(file, "TCF"), "missing.tcf");
  EXPECT_EQ(TransactionSet::Process().tcf(), "missing.tcf");
  // CREATE opens the table too, but not as OPEN does.
  FileDeclaration& created = StatesWith("/FULLBUILD=ON");
  Create(created);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(GetProperty(created, "29232"), "");
}

TEST_F(VelmarixOptionsTest, FlagsInADriverStringLeaveTheTableAlone) {
  CreateAndOpen(states());
  EXPECT_EQ(Send(states(), "FLAGS=3"), "0");
  Close(states());
  FileDeclaration& file = StatesWith("/FLAGS=8");
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  // The stored 3 survives: the 8 from the driver string is handed over before the table is
  // attached and is dropped.
  EXPECT_EQ(Send(file, "FLAGS"), "3");
}

TEST_F(VelmarixOptionsTest, FullBuildPropertyAndSendAreOneOption) {
  CreateAndOpen(states());
  // For the property a non-empty value means on, whatever the text: "x" reads back as "1". An
  // empty value means off and reads back empty.
  EXPECT_EQ(SetProperty(states(), "29232", "x"), 0);
  EXPECT_EQ(Send(states(), "FULLBUILD"), "ON");
  EXPECT_EQ(Send(states(), "FULLBUILD=OFF"), "ON");
  EXPECT_EQ(GetProperty(states(), "29232"), "");
  EXPECT_EQ(Send(states(), "FULLBUILD=ON"), "OFF");
  EXPECT_EQ(GetProperty(states(), "29232"), "1");
  EXPECT_EQ(SetProperty(states(), "29232", ""), 0);
  EXPECT_EQ(Send(states(), "FULLBUILD"), "OFF");
}

// The read-ahead count the file handler sets for sequential reads: accepted,
// without effect, and read back as an empty value.
TEST_F(VelmarixOptionsTest, ReadAheadIsAcceptedWithoutEffectAndReadsEmpty) {
  CreateAndOpen(states());
  for (const char* count : {"50", "0"}) {
    EXPECT_EQ(SetProperty(states(), "29525", count), 0) << count;
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
    EXPECT_EQ(GetProperty(states(), "29525"), "") << count;
    EXPECT_EQ(ErrorCode(), 0) << ErrorText();
  }
}

// Leaves behind an AMOUNTS.VMX with one record, stored with 2 decimal places and closed again. The
// tests then declare 3 places, so their OPEN meets a definition that differs from the stored one.
class DecimalCheckTest : public VelmarixOptionsTest {
 protected:
  void SetUp() override {
    VelmarixOptionsTest::SetUp();
    FileDeclaration& stored = Amounts(2);
    CreateAndOpen(stored);
    std::memcpy(stored.recordBuffer, "AB", 2);
    Add(stored);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
    Close(stored);
    ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  }
};

TEST_F(DecimalCheckTest, OtherPlacesGive47WhileTheCheckIsOn) {
  FileDeclaration& file = Amounts(3);
  Open(file, kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
  FileDeclaration& checked = Amounts(3, "/DecimalCheck=ON");
  // SEND works before the first OPEN and does switch the check off, so the error below shows that
  // the driver string is applied afterwards and wins.
  EXPECT_EQ(Send(checked, "DECIMALCHECK=OFF"), "ON");
  Open(checked, kReadWriteDenyNone);  // the driver string turns it back on
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
}

TEST_F(DecimalCheckTest, SendOffLetsOtherPlacesOpen) {
  FileDeclaration& file = Amounts(3);
  // This declaration has an empty driver string, so nothing in OPEN undoes the OFF set here and
  // the 3 places are accepted against the stored 2.
  EXPECT_EQ(Send(file, "DECIMALCHECK=OFF"), "ON");
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Records(file), 1);
}

TEST_F(DecimalCheckTest, DriverStringOffLetsOtherPlacesOpen) {
  FileDeclaration& file = Amounts(3, "/decimalcheck=off");
  Open(file, kReadWriteDenyNone);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText();
  EXPECT_EQ(Send(file, "DECIMALCHECK"), "OFF");
  EXPECT_EQ(Records(file), 1);
}

TEST_F(DecimalCheckTest, OffStillComparesTheOtherAttributes) {
  FileDeclaration& file = Amounts(3, "/DECIMALCHECK=OFF");
  // Copied before any operation on the declaration, so it takes over the name and the driver
  // string with the check off, but no open table.
  FileDeclaration base = file;
  FieldDeclaration code;
  code.type = TypeNumber(DataType::STRING);
  code.label = "AMO:CODE";
  // The record grows to 3 + 4 = 7 bytes, so the encoder and recordLength both get 7. The places
  // differ too, but with the check off it must be the length that is refused.
  code.length = 3;  // one byte more than stored
  FieldDeclaration amount;
  amount.type = TypeNumber(DataType::DECIMAL);
  amount.label = "AMO:AMOUNT";
  amount.length = 4;
  amount.places = 3;
  const std::vector<FieldDeclaration> fields = {code, amount};
  DescriptorResult<std::vector<uint8_t>> encoded = EncodeRecordDescriptor(7, fields);
  ASSERT_TRUE(encoded.ok());
  descriptors_.push_back(std::make_unique<std::vector<uint8_t>>(encoded.value()));
  base.recordLength = 7;
  base.recordDescriptor = descriptors_.back()->data();
  extra_.push_back(std::make_unique<OwnedDeclaration>(base, std::vector<KeyDeclaration>{},
                                                      std::vector<MemoDeclaration>{}));
  Open(extra_.back()->file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
}

}  // namespace
}  // namespace kv::engine
