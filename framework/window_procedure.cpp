/*
 * Runs one window from Init through the event loop in Ask to Kill and close, and completes a
 * form's insert, change, delete or view request. Ask stores each event in event_, and HandleEvent
 * offers it to the window, control and field handlers, then to the components, until one returns a
 * nonzero level. A form detects the user's changes by comparing the buffer of PRIMARY with the
 * image SAVED. ORIGINALREQUEST keeps what the caller wanted while REQUEST follows the state of the
 * form; Run returns RESPONSE.
 */
#include "framework/window_procedure.h"

#include <algorithm>

#include "framework/build_steps.h"
#include "platform/build_events.h"
#include "platform/message_box.h"

namespace kv::framework {
namespace {

// The buttons and default of the form's questions: Yes, No and Cancel, with
// Cancel as the default.
constexpr uint32_t kYesNoCancel = platform::kButtonYes | platform::kButtonNo |
                                  platform::kButtonCancel;

bool IsCloseEvent(int32_t code) {
  return code == platform::kEventCloseWindow || code == platform::kEventCloseDown;
}

}  // namespace

WindowProcedure::WindowProcedure(platform::WindowSystem& ws) : ws_(ws) {}

WindowProcedure::~WindowProcedure() { CloseMyWindow(); }

// Run and later the destructor both come here; window_closed_ makes the second call do nothing.
// MYWINDOW keeps its value, so it does not show whether the window is still open.
void WindowProcedure::CloseMyWindow() {
  if (MYWINDOW == 0 || window_closed_) return;
  window_closed_ = true;
  ws_.CloseWindow(MYWINDOW);
}

void WindowProcedure::Post(int32_t code, platform::UseNumber control) {
  platform::WindowEvent event;
  event.code = code;
  event.control = control;
  ws_.PostEvent(MYWINDOW, event);
}

void WindowProcedure::SelectFirstField() {
  if (FIRSTFIELD != 0) ws_.Select(MYWINDOW, FIRSTFIELD);
}

void WindowProcedure::ResaveSaved() {
  if (PRIMARY == nullptr) return;
  if (SAVED != 0) PRIMARY->DiscardImage(SAVED);
  SAVED = PRIMARY->SaveImage();
}

uint32_t WindowProcedure::AskQuestion(uint16_t id) {
  // Without an error reporter the answer is Cancel, which the callers take as staying on the form
  // with nothing retried.
  if (ERRORS == nullptr) return platform::kButtonCancel;
  return ERRORS->AskById(id, kYesNoCancel, platform::kButtonCancel);
}

// ---- Lifecycle -------------------------------------------------------------

uint8_t WindowProcedure::Run() {
  if (Init() == kHandlerGoOn) Ask();
  Kill();
  CloseMyWindow();
  return RESPONSE != 0 ? RESPONSE : kResponseCancelled;
}

uint8_t WindowProcedure::RunRequest() { return kResponseCancelled; }

uint8_t WindowProcedure::Init() {
  // REQUEST must hold the caller's request by now. It changes later, for example when a new record
  // is saved in place, and this copy does not.
  ORIGINALREQUEST = REQUEST;
  CL = std::make_unique<std::vector<ComponentEntry>>();
  BUTTONS = std::make_unique<std::vector<ButtonEntry>>();
  HISTORY = std::make_unique<std::vector<HistoryEntry>>();
  FILES = std::make_unique<std::vector<FileEntry>>();
  // INSERTACTION 2 closes after an insert, 3 goes on to the next record and 4 asks. DELETEACTION 2
  // asks before deleting, and CHANGEACTION 2 closes after a change. CANCELACTION is a sum: 1 lets
  // a cancel save the changes, 2 asks first.
  INSERTACTION = 2;
  DELETEACTION = 2;
  CHANGEACTION = 2;
  CANCELACTION = 3;
  AUTOTOOLBAR = 1;
  AUTOREFRESH = 1;
  OWNERWINDOW = 0;
  return kHandlerGoOn;
}

void WindowProcedure::OpenWindow(const platform::WindowDefinition& window,
                                 platform::WindowId owner) {
  if (owner != 0) OWNERWINDOW = owner;
  MYWINDOW = ws_.OpenWindow(window, OWNERWINDOW);
  window_closed_ = false;
  // A window the window system refused is not open: nothing is saved for it.
  OPENED = MYWINDOW != 0 ? 1 : 0;
}

void WindowProcedure::OnOpened() {
  if (TRANSLATOR) TRANSLATOR(ws_, MYWINDOW);
  Reset(0);
  // Marks the first reset as done, so whichever of the open and gain-focus events comes first runs
  // this, and the other does not repeat it.
  INITED |= 1;
}

void WindowProcedure::Ask() {
  if (DEAD != 0) return;
  LASTINSERTEDPOSITION.clear();
  const BuildStepWindow builds_here(MYWINDOW);  // stepped builds of this thread
  while (std::optional<platform::WindowEvent> event = ws_.WaitEvent(MYWINDOW)) {
    event_ = *event;
    const uint8_t level = HandleEvent();
    if (level == kHandlerEndLoop) break;
    // A claimed event gets no default action. This is how HandleClose keeps the window open: it
    // claims the close event.
    if (level == kHandlerHandled) continue;
    // The close that nobody claimed ends the loop with the window still open;
    // Run closes it after Kill.
    if (IsCloseEvent(event_.code)) break;
    ws_.DefaultAction(MYWINDOW, event_);
  }
}

uint8_t WindowProcedure::Kill() {
  // The release runs once. A second call, or one without Init, finds DEAD set or CL null and
  // answers with the handled level instead.
  if (DEAD != 0 || !CL) return kHandlerHandled;
  while (!CL->empty()) {
    WindowComponent* component = CL->front().component;
    // The entry leaves the list before its component is killed, so a component that calls back
    // into the window is not reached again through CL.
    CL->erase(CL->begin());
    component->Kill();
  }
  CL.reset();
  BUTTONS.reset();
  HISTORY.reset();
  if (FILES) {
    for (FileEntry& entry : *FILES) {
      if (entry.image != 0) entry.handler->DiscardImage(entry.image);
    }
  }
  FILES.reset();
  if (PRIMARY != nullptr && SAVED != 0) {
    PRIMARY->DiscardImage(SAVED);
    SAVED = 0;
  }
  if (TOOLBAR != nullptr) TOOLBAR->Kill();
  if (RESIZE != nullptr) RESIZE->Kill();
  DEAD = 1;
  return kHandlerGoOn;
}

void WindowProcedure::AddComponent(WindowComponent& component, int32_t kind) {
  if (CL) CL->push_back(ComponentEntry{kind, &component});
}

void WindowProcedure::AttachToolbar(ToolbarRelay& relay) {
  TOOLBAR = &relay;
  relay.Init();
}

// ---- Events ----------------------------------------------------------------

uint8_t WindowProcedure::HandleEvent() {
  uint8_t r = 0;
  if (event_.control == 0) {
    r = HandleWindowEvent();
    if (r != 0) return r;
  }
  switch (event_.code) {
    case platform::kEventAccepted:
      r = HandleAccepted();
      break;
    case platform::kEventNewSelection:
      r = HandleNewSelection();
      break;
    case platform::kEventAlertKey:
      if (HISTORYKEY != 0 && event_.key_code == HISTORYKEY) {
        RecallField(ws_.FocusedControl(MYWINDOW));
      }
      r = 0;
      break;
    case platform::kEventRejected:
      r = HandleRejected();
      break;
    case platform::kEventSelected:
      r = HandleSelected();
      break;
    case platform::kEventSized:
      Post(platform::kEventResizeRequest);
      r = 0;
      break;
    default:
      r = 0;
      break;
  }
  if (r != 0) return r;
  if (event_.control != 0) {
    r = HandleFieldEvent();
    if (r != 0) return r;
  }
  if (CL) {
    for (const ComponentEntry& entry : *CL) {
      r = entry.component->HandleEvent(event_);
      if (r != 0) return r;
    }
    if (AUTOREFRESH != 0) {
      const bool needs_reset = std::any_of(CL->begin(), CL->end(), [](const ComponentEntry& e) {
        return e.component->NeedsReset() == 1;
      });
      if (needs_reset) Reset(0);
    }
  }
  return 0;
}

uint8_t WindowProcedure::HandleWindowEvent() {
  switch (event_.code) {
    case platform::kEventOpenWindow:
      if ((INITED & 1) == 0) OnOpened();
      SelectFirstField();
      break;
    case platform::kEventNotify:
      return HandleNotify(event_.notify_code, event_.notify_thread, event_.notify_parameter);
    case static_cast<int32_t>(platform::kMessageBuildStep):
      RunBuildStep(event_.notify_parameter);
      return kHandlerHandled;
    case platform::kEventLoseFocus:
      // Armed on leaving and used on return: gain-focus calls Reset(0), which adds FORCEDRESET and
      // so passes force 1 to the components once.
      if (RESETONGAINFOCUS != 0) FORCEDRESET = 1;
      break;
    case platform::kEventGainFocus:
      if ((INITED & 1) != 0) {
        Reset(0);
      } else {
        OnOpened();
      }
      break;
    case platform::kEventSized:
      if ((INITED & 2) == 0) {
        INITED |= 2;
      } else {
        Reset(0);
      }
      break;
    case platform::kEventCompleted:
      return HandleCompleted();
    case platform::kEventCloseWindow:
    case platform::kEventCloseDown:
      return HandleClose();
    default:
      break;
  }
  return 0;
}

uint8_t WindowProcedure::HandleAccepted() {
  const platform::UseNumber a = event_.control;
  if (TOOLBAR != nullptr) {
    TOOLBAR->Relay(event_, VCRREQUEST);
    if (a == kToolbarHistoryControl) RecallField(ws_.FocusedControl(MYWINDOW));
  }
  if (BUTTONS) {
    for (const ButtonEntry& button : *BUTTONS) {
      if (button.control == a) {
        Respond(button.response);
        return kHandlerHandled;
      }
    }
  }
  if (OKCONTROL != 0 && a == OKCONTROL) PostCompletion();
  if (SAVECONTROL != 0 && a == SAVECONTROL) {
    if (REQUEST == kRequestView) return kHandlerHandled;
    // Keeps the request that the save replaces, so that SaveInsert can tell a first save, which
    // inserts, from a later one, which updates.
    BEFORESAVEREQUEST = REQUEST;
    REQUEST = kRequestSaveAndStay;
    PostCompletion();
  }
  EnableCancelButtons();
  return 0;
}

uint8_t WindowProcedure::HandleNewSelection() {
  // Only a list's new selection resets the window; SelectedListRow tells a
  // list (a row number, 0 for none) from any other control (-1).
  if (ws_.SelectedListRow(MYWINDOW, event_.control) >= 0) {
    Reset(0);
    if (AUTOTOOLBAR != 0 && TOOLBAR != nullptr) TOOLBAR->SelectTarget(0);
  }
  return 0;
}

uint8_t WindowProcedure::HandleRejected() {
  ws_.Select(MYWINDOW, event_.control);
  return 0;
}

uint8_t WindowProcedure::HandleSelected() { return 0; }

uint8_t WindowProcedure::HandleFieldEvent() { return 0; }

uint8_t WindowProcedure::HandleNotify(uint32_t, int32_t, int64_t) { return 0; }

void WindowProcedure::PrepareFields() {}

// Only asks for the close: the posted event still passes through HandleClose, which can keep the
// window open when RESPONSE is cancelled.
void WindowProcedure::Respond(uint8_t response) {
  RESPONSE = response;
  Post(platform::kEventCloseWindow);
  if (response == kResponseCancelled && TOOLBAR != nullptr && VCRREQUEST != nullptr) {
    *VCRREQUEST = 0;
  }
}

void WindowProcedure::PostCompletion() {
  if (ORIGINALREQUEST == kRequestInsert || ORIGINALREQUEST == kRequestChange ||
      ORIGINALREQUEST == kRequestView) {
    if (ORIGINALREQUEST == kRequestView && BATCHPROCESSING == 0) Post(platform::kEventCompleted);
    ws_.Select(MYWINDOW, 0);
    return;
  }
  if (BATCHPROCESSING == 0) {
    Post(platform::kEventCompleted);
  } else {
    ws_.Select(MYWINDOW, 0);
  }
}

uint8_t WindowProcedure::HandleCompleted() {
  // Fields are remembered before the request runs, so the history has the typed values even when
  // the write fails.
  RememberFields();
  switch (REQUEST) {
    case kRequestInsert:
      return CompleteInsert();
    case kRequestChange:
      return CompleteChange();
    case kRequestDelete:
      return CompleteDelete();
    case kRequestView:
      if (BATCHPROCESSING != 0 && FORMVCR != nullptr) {
        FORMVCR->MoveOn();
        ResaveSaved();
        SelectFirstField();
        return kHandlerHandled;
      }
      return 0;
    case kRequestSaveAndStay:
      if (ORIGINALREQUEST == kRequestInsert) return SaveInsert();
      if (ORIGINALREQUEST == kRequestChange) return SaveChange();
      return 0;
    default:
      return 0;
  }
}

uint8_t WindowProcedure::HandleClose() {
  if (RESPONSE == kResponseCompleted || PRIMARY == nullptr) return 0;
  if (CANCELACTION != 0 && (REQUEST == kRequestInsert || REQUEST == kRequestChange) &&
      PRIMARY->MatchesImage(SAVED) == 0) {
    // With CANCELACTION 3 the user is asked; with 1 the answer counts as Yes; with 2 there is only
    // the warning about lost changes. Yes acts as if the OK control had been pressed, Cancel stays
    // on the form, and No falls through to the close.
    if ((CANCELACTION & 1) != 0) {
      const uint32_t answer =
          (CANCELACTION & 2) == 0 ? platform::kButtonYes : AskQuestion(kErrorSaveRecord);
      if (answer == platform::kButtonYes) {
        Post(platform::kEventAccepted, OKCONTROL);
        return kHandlerHandled;
      }
      if (answer == platform::kButtonCancel) {
        SelectFirstField();
        return kHandlerHandled;
      }
    } else {
      const uint8_t answer = ERRORS != nullptr ? ERRORS->Raise(kErrorChangesLost) : 0;
      if (answer == platform::kButtonNo) {
        SelectFirstField();
        return kHandlerHandled;
      }
    }
  }
  if (ORIGINALREQUEST == kRequestInsert && RESPONSE == kResponseCancelled) {
    if (PRIMARY->CancelAutoNumber() != 0) {
      SelectFirstField();
      return kHandlerHandled;
    }
  }
  // Example: one record is inserted, the form stays for the next and the user cancels. The
  // response is still completed, and the buffer is read again at the record inserted last.
  if (!LASTINSERTEDPOSITION.empty()) {
    RESPONSE = kResponseCompleted;
    PRIMARY->RereadByPosition(LASTINSERTEDPOSITION);
  }
  return 0;
}

// ---- Requests ----------------------------------------------------------------

uint8_t WindowProcedure::PrepareRequest() {
  if (PRIMARY == nullptr) return 0;
  PRIMARY->Use(3);
  PRIMARY->SnapshotLinks();
  if (FILES) {
    for (FileEntry& entry : *FILES) {
      if (entry.image != 0) entry.handler->DiscardImage(entry.image);
      entry.image = entry.handler->SaveImage();
    }
  }
  uint8_t result = 0;
  if (REQUEST == kRequestInsert) {
    if (INSERTACTION != 0) {
      // RESPONSE carries the verdict of PrepareFields: it starts as completed, and setting it to
      // cancelled there refuses the insert. Otherwise it becomes cancelled afterwards, so closing
      // the form before the insert counts as a cancel.
      RESPONSE = kResponseCompleted;
      PrepareFields();
      if (RESPONSE == kResponseCancelled) {
        result = kHandlerEndLoop;
      } else {
        RESPONSE = kResponseCancelled;
      }
    }
  } else if (REQUEST == kRequestDelete && (DELETEACTION == 2 || DELETEACTION == 4)) {
    // The delete runs here, without waiting for the form to complete: action 2 asks first, 4 does
    // not. A declined or failed delete gives cancelled, and either way the end level is returned.
    const uint8_t d = PRIMARY->Delete(DELETEACTION == 2);
    RESPONSE = d != 0 ? kResponseCancelled : kResponseCompleted;
    result = kHandlerEndLoop;
  }
  // Taken after PrepareFields, so values filled in there do not count as the user's changes on
  // close.
  ResaveSaved();
  return result;
}

uint8_t WindowProcedure::StayForNextRecord(bool restore_saved) {
  // The position is read first, because the restore and the numbering below can replace the
  // inserted record in the buffer.
  LASTINSERTEDPOSITION = PRIMARY->CurrentPosition().substr(0, kPositionLimit);
  if (FILES) {
    for (FileEntry& entry : *FILES) {
      if (entry.image != 0) {
        entry.handler->RestoreImage(entry.image);
        entry.handler->DiscardImage(entry.image);
      }
      entry.image = entry.handler->SaveImage();
    }
  }
  // restore_saved is false after a save in place, when SAVED is the image of a stored record and
  // not the prepared start of an insert.
  if (restore_saved && SAVED != 0) PRIMARY->RestoreImage(SAVED);
  PRIMARY->Use(3);
  if (PRIMARY->AssignAutoNumbers() != 0) {
    Post(platform::kEventCloseWindow);
  } else {
    PrepareFields();
    RESPONSE = kResponseCancelled;
  }
  ResaveSaved();
  SelectFirstField();
  return kHandlerHandled;
}

uint8_t WindowProcedure::CompleteInsert() {
  if (PRIMARY == nullptr) return 0;
  if (PRIMARY->Insert() != 0) {
    SelectFirstField();
    return kHandlerHandled;
  }
  // Outside a batch, action 2 closes, 4 closes on a nonzero answer, and 3 goes on with a new
  // record. In a batch the form goes on whatever the action is.
  if (BATCHPROCESSING == 0) {
    if (INSERTACTION == 2) {
      Respond(kResponseCompleted);
      return 0;
    }
    if (INSERTACTION == 4) {
      const uint8_t answer = ERRORS != nullptr ? ERRORS->Raise(kErrorRecordAdded) : 0;
      if (answer != 0) {
        Respond(kResponseCompleted);
        return 0;
      }
    }
  }
  if (INSERTACTION != 3 && INSERTACTION != 4 && BATCHPROCESSING == 0) return 0;
  return StayForNextRecord(true);
}

// Writes a changed record and decides what follows. Level 1 from Update leads to a question: Yes
// writes again, No closes unless the form began as an insert, and Cancel returns to the first
// field.
uint8_t WindowProcedure::CompleteChange() {
  if (PRIMARY == nullptr) return 0;
  for (;;) {
    RESPONSE = kResponseCancelled;
    ws_.SetWaitCursor(true);
    uint8_t u = 0;
    bool written = false;
    if (PRIMARY->MatchesImage(SAVED) == 0) {
      u = PRIMARY->Update(HISTORYKEY != 0);
      written = u == 0;
    }
    ws_.SetWaitCursor(false);
    if (u == 1) {
      const uint32_t answer = AskQuestion(kErrorRecordUpdate);
      if (answer == platform::kButtonYes) continue;
      if (answer == platform::kButtonNo) {
        if (ORIGINALREQUEST != kRequestInsert) Post(platform::kEventCloseWindow);
      } else {
        SelectFirstField();
      }
      return kHandlerHandled;
    }
    if (u != 0) {
      SelectFirstField();
      return kHandlerHandled;
    }
    // An unchanged record is not written. It still counts as completed when no navigation is
    // pending; with navigation pending, RESPONSE stays cancelled.
    if (written || VcrRequest() == 0) RESPONSE = kResponseCompleted;
    if (ORIGINALREQUEST == kRequestChange) {
      if (BATCHPROCESSING != 0) {
        if (FORMVCR != nullptr) FORMVCR->MoveOn();
      } else if (CHANGEACTION == 2) {
        Post(platform::kEventCloseWindow);
      }
    }
    break;
  }
  // A form begun as an insert gets here after a save in place, since SaveInsert turned REQUEST
  // into change. REQUEST becomes insert again, and the Cancel buttons that the save disabled are
  // enabled.
  if (ORIGINALREQUEST == kRequestInsert && RESPONSE == kResponseCompleted) {
    EnableCancelButtons();
    REQUEST = kRequestInsert;
    if (INSERTACTION == 3) return StayForNextRecord(false);
    if (BATCHPROCESSING == 0 && CHANGEACTION == 2) Post(platform::kEventCloseWindow);
    return 0;
  }
  return 0;
}

uint8_t WindowProcedure::CompleteDelete() {
  if (PRIMARY == nullptr) return 0;
  for (;;) {
    RESPONSE = kResponseCancelled;
    ws_.SetWaitCursor(true);
    const uint8_t d = PRIMARY->Delete(DELETEACTION == 2);
    ws_.SetWaitCursor(false);
    if (d != 0 && d != 4) {
      const uint32_t answer = AskQuestion(kErrorRecordDelete);
      if (answer == platform::kButtonYes) continue;
      if (answer == platform::kButtonNo) {
        if (BATCHPROCESSING == 0) Post(platform::kEventCloseWindow);
      } else {
        SelectFirstField();
      }
      return kHandlerHandled;
    }
    break;
  }
  if (BATCHPROCESSING == 0) {
    Respond(kResponseCompleted);
    return 0;
  }
  if (FORMVCR != nullptr) FORMVCR->MoveOn();
  ResaveSaved();
  SelectFirstField();
  return kHandlerHandled;
}

uint8_t WindowProcedure::SaveInsert() {
  if (PRIMARY == nullptr) return kHandlerHandled;
  // The first save inserts. On success REQUEST becomes change, so that the next save or OK updates
  // the stored record instead of inserting it twice; on failure it returns to insert for another
  // try.
  if (BEFORESAVEREQUEST == kRequestInsert) {
    if (PRIMARY->Insert() != 0) {
      REQUEST = kRequestInsert;
    } else {
      REQUEST = kRequestChange;
      SelectFirstField();
      ResaveSaved();
      DisableCancelButtons();
    }
    return kHandlerHandled;
  }
  REQUEST = kRequestChange;
  if (PRIMARY->MatchesImage(SAVED) != 0) return kHandlerHandled;
  return SaveChange();
}

uint8_t WindowProcedure::SaveChange() {
  if (PRIMARY == nullptr) return kHandlerHandled;
  for (;;) {
    ws_.SetWaitCursor(true);
    const uint8_t u = PRIMARY->MatchesImage(SAVED) == 0 ? PRIMARY->Update(HISTORYKEY != 0) : 0;
    ws_.SetWaitCursor(false);
    if (u == 0) {
      // The current record becomes the baseline, so closing now asks nothing. After No or a
      // failure SAVED stays as it was, and the edits still count as changes.
      ResaveSaved();
      DisableCancelButtons();
      break;
    }
    if (u == 1) {
      const uint32_t answer = AskQuestion(kErrorRecordUpdate);
      if (answer == platform::kButtonYes) continue;
      if (answer != platform::kButtonNo) SelectFirstField();
      break;
    }
    SelectFirstField();
    break;
  }
  // Each way out of the loop passes here, so the next completion is not taken for another save in
  // place.
  REQUEST = kRequestChange;
  return kHandlerHandled;
}

// ---- Buttons, fields, resets -------------------------------------------------

void WindowProcedure::DisableCancelButtons() {
  if (DISABLECANCELBUTTON == 0 || !BUTTONS) return;
  for (const ButtonEntry& button : *BUTTONS) {
    if (button.response == kResponseCancelled) EnableButton(button.control, 1);
  }
}

void WindowProcedure::EnableCancelButtons() {
  if (DISABLECANCELBUTTON == 0 || !BUTTONS) return;
  for (const ButtonEntry& button : *BUTTONS) {
    if (button.response == kResponseCancelled) EnableButton(button.control, 0);
  }
}

void WindowProcedure::EnableButton(platform::UseNumber control, uint8_t disable) {
  if (control == 0) return;
  ws_.EnableControl(MYWINDOW, control, disable == 0);
}

void WindowProcedure::RememberFields() {
  if (!HISTORY) return;
  for (HistoryEntry& entry : *HISTORY) {
    if (entry.live != nullptr && *entry.live != entry.saved) entry.saved = *entry.live;
  }
}

void WindowProcedure::RecallField(platform::UseNumber control) {
  if (!HISTORY || control == 0) return;
  for (HistoryEntry& entry : *HISTORY) {
    // Variable and control text are set together so that both show the recalled value. The first
    // entry for the control wins.
    if (entry.control == control && entry.live != nullptr) {
      *entry.live = entry.saved;
      ws_.SetControlText(MYWINDOW, control, entry.saved);
      return;
    }
  }
}

void WindowProcedure::ArmAlertKeys() {
  if (!CL) return;
  for (const ComponentEntry& entry : *CL) entry.component->ArmAlertKeys();
}

void WindowProcedure::Reset(uint8_t force) {
  if (!CL) return;
  // FORCEDRESET is cleared before the components run, so it strengthens this reset only. With
  // force 0 and FORCEDRESET 1, f is 1.
  const uint8_t f = static_cast<uint8_t>(force + FORCEDRESET);
  FORCEDRESET = 0;
  for (const ComponentEntry& entry : *CL) {
    WindowComponent* component = entry.component;
    if (entry.kind == kComponentSavesPrimary && PRIMARY != nullptr) {
      // A component that wants the primary record restored is reset with force 1, as the buffer
      // has just been put back; the local copy keeps that from spreading to later components.
      uint8_t component_force = f;
      if (component->WantsPrimaryRestored() != 0) {
        if (SAVED != 0) PRIMARY->RestoreImage(SAVED);
        component->PrimaryRestored();
        component_force = 1;
      }
      component->Reset(component_force);
      if (component->WantsPrimarySaved() != 0) {
        ResaveSaved();
        component->PrimarySaved();
      }
    } else {
      component->Reset(f);
    }
  }
  // Refresh has its own pass, so that it starts only after the whole list has been reset.
  for (const ComponentEntry& entry : *CL) entry.component->Refresh();
}

void WindowProcedure::Update() {
  if (!CL) return;
  for (const ComponentEntry& entry : *CL) entry.component->Update();
}

}  // namespace kv::framework
