#include "app/demo_routines.h"

#include "app/demo_message.h"
#include "app/dictionary.h"
#include "filesvc/errors/error_state.h"

namespace kv::app {

void ForcedError() {
  PeopleRelationHandler().Open(kNotNested);
  SetPeopleRecord(kForcedErrorSysId, kForcedErrorSurname, kForcedErrorGivenName,
                  kForcedErrorState);
  // A failure has already been shown by the file handler.
  PeopleFileHandler().Insert();
  PeopleRelationHandler().Close(kNotNested);
}

void ErrorCodeDemo() {
  // The insert opens the file on its first use.
  SetStateCode(kDemoStateCode);
  if (StatesFileHandler().Insert() != 0) {
    // Whatever the runtime holds now: the handler's own operations after the
    // failed add have replaced the add's error.
    ShowDemoMessage(filesvc::ErrorCode(), filesvc::ErrorText());
  }
}

void AnotherForcedError() {
  StatesRelationHandler().Open(kNotNested);
  SetStateCode(kDemoStateCode);
  StatesFileHandler().Insert();
  StatesRelationHandler().Close(kNotNested);
}

void AndAnother() {
  // No open and no close: the insert opens the file, and the thread's end
  // closes it when its handlers are killed.
  SetStateCode(kDemoStateCode);
  StatesFileHandler().Insert();
}

void TryForce() {
  StatesRelationHandler().Open(kNotNested);
  SetStateCode(kDemoStateCode);
  StatesFileHandler().AttemptInsert();
  StatesRelationHandler().Close(kNotNested);
}

void TryForceAndMessage() {
  StatesRelationHandler().Open(kNotNested);
  SetStateCode(kDemoStateCode);
  if (StatesFileHandler().AttemptInsert() == 0) {
    StatesRelationHandler().Close(kNotNested);
    return;
  }
  // The quiet insert left the failed add's error in the runtime. The file
  // stays open; the thread's end releases it.
  ShowDemoMessage(filesvc::ErrorCode(), filesvc::ErrorText());
}

}  // namespace kv::app
