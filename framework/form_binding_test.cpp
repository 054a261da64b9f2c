#include "framework/form_binding.h"

#include <gtest/gtest.h>

#include "framework/file_handler_test_support.h"
#include "framework/window_procedure.h"

namespace kv::framework {
namespace {

using test_support::HandlerTest;

using FormBindingTest = HandlerTest;

// A delete form that deletes at once asks through the relation handler and
// removes the record it was called for.
TEST_F(FormBindingTest, ADeleteFormRemovesItsRecordThroughTheRelationHandler) {
  auto h = StatesHandler();
  RelationHandler r;
  r.Init(*h, 1);
  FormPrimaryOf primary(*h, r);
  const auto t = RunScripted("answer Yes \"Confirm Delete\"\n", [&] {
    for (const char* s : {"AK", "TX"}) {
      SetState(s);
      ASSERT_EQ(h->Insert(), 0);
    }
    SetState("AK");
    ASSERT_EQ(h->Fetch(*states_->key(0)), 0);
    WindowProcedure form(*platform::ActiveWindowSystem());
    form.REQUEST = kRequestDelete;
    ASSERT_EQ(form.Init(), 0);
    form.PRIMARY = &primary;
    EXPECT_EQ(form.PrepareRequest(), kHandlerEndLoop);
    EXPECT_EQ(form.RESPONSE, kResponseCompleted);
    form.Kill();
    EXPECT_EQ(h->BUFFERS->size(), 0u);  // the form discarded its image
    EXPECT_EQ(CountRecords(states_->file()), 1);
  });
  EXPECT_EQ(Captions(t), std::vector<std::string>{"Confirm Delete"});
  r.Kill();
  h->Kill();
}

// Cancelling an insert form whose record was already numbered and added
// takes that record away again.
TEST_F(FormBindingTest, CancellingAnInsertFormRemovesTheAutoNumberedRecord) {
  auto h = PeopleHandler();
  RelationHandler r;
  r.Init(*h, 1);
  FormPrimaryOf primary(*h, r);
  RunScripted("", [&] {
    WindowProcedure form(*platform::ActiveWindowSystem());
    form.REQUEST = kRequestInsert;
    ASSERT_EQ(form.Init(), 0);
    form.PRIMARY = &primary;
    ASSERT_EQ(h->PrepareRecord(0), 0);
    EXPECT_EQ(CountRecords(people_->file()), 1);
    EXPECT_EQ(form.PrepareRequest(), 0);
    EXPECT_EQ(form.RESPONSE, kResponseCancelled);
    form.CANCELACTION = 0;
    EXPECT_EQ(form.HandleClose(), 0);
    EXPECT_EQ(CountRecords(people_->file()), 0);
    EXPECT_EQ(h->AutoNumberDone(), 0);
    form.Kill();
  });
  r.Kill();
  h->Kill();
}

}  // namespace
}  // namespace kv::framework
