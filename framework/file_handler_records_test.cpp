// The file handler's record operations against real Velmarix files: updates
// that meet another station's change, prepared and cancelled auto-numbers,
// and the hooks through which the handler can refuse an operation.
#include <gtest/gtest.h>

#include "filesvc/errors/error_codes.h"
#include "framework/file_handler.h"
#include "framework/file_handler_test_support.h"
#include "framework/relation_handler.h"

namespace kv::framework {
namespace {

using test_support::HandlerTest;
using test_support::TextOf;

class FileHandlerRecordsTest : public HandlerTest {
 protected:
  // A second instance of STATES, as another station would have it.
  filesvc::FileDeclaration& SecondStates() {
    second_ = filesvc::OwnedDeclaration::CopyForThread(states_->file());
    return second_->file();
  }

  void TearDown() override {
    if (second_ != nullptr) filesvc::Destroy(second_->file(), 0);
    HandlerTest::TearDown();
  }

  // Changes "AA" to `code` through the second instance.
  void ChangeElsewhere(filesvc::FileDeclaration& other, const char* code) {
    std::memcpy(other.recordBuffer, "AA", 2);
    filesvc::GetFileKey(other, *other.keys[0]);
    ASSERT_EQ(filesvc::ErrorCode(), 0);
    std::memcpy(other.recordBuffer, code, 2);
    filesvc::Put(other);
    ASSERT_EQ(filesvc::ErrorCode(), 0);
  }

  std::unique_ptr<filesvc::OwnedDeclaration> second_;
};

TEST_F(FileHandlerRecordsTest, AnUpdateMeetingAnotherStationsChangeShowsItAndRereadsTheRecord) {
  auto h = StatesHandler();
  uint8_t level = 0;
  std::string after;
  const auto t = RunScripted("", [&] {
    SetState("AA");
    ASSERT_EQ(h->Insert(), 0);
    filesvc::FileDeclaration& other = SecondStates();
    filesvc::Open(other, 0x42);
    ASSERT_EQ(filesvc::ErrorCode(), 0);
    filesvc::Watch(states_->file());
    SetState("AA");
    ASSERT_EQ(h->Fetch(*states_->key(0)), 0);
    ChangeElsewhere(other, "AB");
    SetState("AC");
    level = h->Update();
    after = State();
    // The handler watches again: a second try over the reread record works.
    SetState("AD");
    EXPECT_EQ(h->Update(), 0);
    filesvc::Close(other);
  });
  EXPECT_EQ(level, kLevelNotify);
  EXPECT_EQ(h->LASTERROR, kErrChangedByOther);
  EXPECT_EQ(after, "AB");  // the other station's record is in the buffer
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "Record Was Not Updated");
  EXPECT_NE(TextOf(boxes[0], "text").find("changed by another station"), std::string::npos);
  h->Kill();
}

TEST_F(FileHandlerRecordsTest, AFormsUpdateWithHistoryPointsToTheDittoKey) {
  auto h = StatesHandler();
  RelationHandler r;
  r.Init(*h, 1);
  uint8_t level = 0;
  const auto t = RunScripted("", [&] {
    SetState("AA");
    ASSERT_EQ(h->Insert(), 0);
    filesvc::FileDeclaration& other = SecondStates();
    filesvc::Open(other, 0x42);
    filesvc::Watch(states_->file());
    SetState("AA");
    ASSERT_EQ(h->Fetch(*states_->key(0)), 0);
    ChangeElsewhere(other, "AB");
    SetState("AC");
    level = r.Update(1);
    filesvc::Close(other);
  });
  EXPECT_EQ(level, kLevelNotify);
  EXPECT_EQ(h->LASTERROR, kErrChangedByOtherHistory);
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(TextOf(boxes[0], "text").find("Ditto"), std::string::npos);
  r.Kill();
  h->Kill();
}

// PrepareRecord numbers and adds the record at once; Insert then writes the
// rest of it, and CancelAutoNumber takes a prepared record away again.
TEST_F(FileHandlerRecordsTest, APreparedRecordIsAddedByNumberAndCompletedOrCancelled) {
  auto h = PeopleHandler();
  RunScripted("", [&] {
    ASSERT_EQ(h->PrepareRecord(0), 0);
    EXPECT_EQ(PersonId(), 1);
    EXPECT_EQ(h->AutoNumberDone(), 1);
    EXPECT_EQ(CountRecords(people_->file()), 1);
    SetPerson(1, "Ortega", "AK");
    ASSERT_EQ(h->Insert(), 0);
    EXPECT_EQ(h->AutoNumberDone(), 0);
    EXPECT_EQ(CountRecords(people_->file()), 1);

    ASSERT_EQ(h->PrepareRecord(0), 0);
    EXPECT_EQ(PersonId(), 2);
    EXPECT_EQ(CountRecords(people_->file()), 2);
    EXPECT_EQ(h->CancelAutoNumber(nullptr), 0);
    EXPECT_EQ(h->AutoNumberDone(), 0);
    EXPECT_EQ(CountRecords(people_->file()), 1);
    EXPECT_EQ(h->CancelAutoNumber(nullptr), 0);  // nothing prepared: nothing to do
    EXPECT_EQ(CountRecords(people_->file()), 1);

    SetPerson(0, "", "");
    *reinterpret_cast<int32_t*>(people_->record().data()) = 1;
    filesvc::GetFileKey(people_->file(), *people_->key(filesvc::kPeoRecordIdKey));
    ASSERT_EQ(filesvc::ErrorCode(), 0);
    EXPECT_EQ(Surname(), "Ortega");  // the completed record kept what Insert wrote
  });
  h->Kill();
}

// Numbering cannot help when another unique key refuses the record: after
// three adds the user is asked, with the key that refused, whether to try
// again.
TEST_F(FileHandlerRecordsTest, AutoNumberingThatKeepsFailingAsksWithTheRefusingKey) {
  filesvc::OwnedDeclaration& items =
      Declare("ITEMS", {{"ITM:GRP", 6, 0}, {"ITM:SEQ", 6, 0}, {"ITM:NAME", 18, 8}},
              {{"ITM:GRPKEY", 0, {1, 2}}, {"ITM:NAMEKEY", 0, {3}}});
  auto h = HandlerFor(items, {{0, "by Group", 2}, {1, "by Name", 0}});
  uint8_t reported = 0;
  uint8_t quiet = 0;
  const auto t = RunScripted("answer Yes\nanswer No\n", [&] {
    SetLong(items, 0, 1);
    SetString(items, 8, 8, "apple");
    ASSERT_EQ(h->Insert(), 0);
    reported = h->Insert();
    quiet = h->AttemptInsert();
    EXPECT_EQ(CountRecords(items.file()), 1);
  });
  EXPECT_EQ(reported, kLevelNotify);
  EXPECT_EQ(quiet, kLevelNotify);
  EXPECT_EQ(h->LASTERROR, kErrAutoIncrement);
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 2u);  // asked again after the user chose to try again
  for (const auto& box : boxes) {
    EXPECT_EQ(TextOf(box, "caption"), "Auto Increment Error");
    EXPECT_NE(TextOf(box, "text").find("Key: by Name"), std::string::npos) << TextOf(box, "text");
    EXPECT_NE(TextOf(box, "text").find("Creates Duplicate Key"), std::string::npos) << TextOf(box, "text");
  }
  h->Kill();
}

// A handler whose hook refuses every add.
class RefusingHandler : public test_support::DictionaryHandler {
 public:
  using DictionaryHandler::DictionaryHandler;
  uint8_t BeforeInsert(int32_t opcode, int32_t length) override {
    ++asked;
    last_opcode = opcode;
    (void)length;
    return 0;
  }
  int asked = 0;
  int32_t last_opcode = 0;
};

TEST_F(FileHandlerRecordsTest, AHookThatRefusesAnAddMakesTheInsertFailWithItsReport) {
  RefusingHandler h(*states_, *reporter_, {{filesvc::kStaStateKey, "by State", 0}});
  h.Init();
  uint8_t quiet = 0;
  uint8_t reported = 0;
  const auto t = RunScripted("", [&] {
    SetState("AK");
    quiet = h.AttemptInsert();
    EXPECT_EQ(filesvc::ErrorCode(), filesvc::kCallbackRefused);
    reported = h.Insert();
    EXPECT_EQ(CountRecords(states_->file()), 0);
  });
  EXPECT_EQ(quiet, kLevelNotify);
  EXPECT_EQ(reported, kLevelNotify);
  EXPECT_EQ(h.asked, 2);
  EXPECT_EQ(h.last_opcode, 1);  // ADD
  EXPECT_EQ(h.LASTERROR, kErrInsert);
  EXPECT_EQ(Captions(t), std::vector<std::string>{"Record Insert Error"});
  h.Kill();
}

TEST_F(FileHandlerRecordsTest, TheHandlerKeepsACopyOfTheRecordAsLastReadWhenAsked) {
  auto h = StatesHandler();
  RunScripted("", [&] {
    SetState("AK");
    ASSERT_EQ(h->Insert(), 0);
    h->SAVEPREVIOUSBUFFER = 1;
    SetState("AK");
    ASSERT_EQ(h->Fetch(*states_->key(0)), 0);
    ASSERT_NE(h->PREVIOUSBUFFER, nullptr);
    EXPECT_EQ(*h->PREVIOUSBUFFER, "AK");
    SetState("ZZ");
    EXPECT_EQ(h->Fetch(*states_->key(0)), kLevelNotify);
    EXPECT_EQ(State(), "");  // a failed Fetch clears the buffer
    EXPECT_EQ(*h->PREVIOUSBUFFER, "AK");
  });
  h->Kill();
}

}  // namespace
}  // namespace kv::framework
