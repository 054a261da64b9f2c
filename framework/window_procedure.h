// WindowProcedure: the life of a procedure that shows a window, and the form
// behaviour of a window bound to a file.
//
// Run carries a procedure through Init, the window's event loop (Ask) and
// Kill, and returns its response (1 completed, 2 cancelled). Each event of the
// loop goes to HandleEvent, which dispatches it to an overridable handler and
// then to the window's components; a handler's level decides what follows:
// 0 lets the window system's default handling happen, 5 claims the event, 3
// ends the loop. Kill always runs once Run has begun, and a second Kill does
// nothing.
//
// A request to close the window (or the program's close-down) that no handler
// claims ends the event loop; the window itself stays open until Run has run
// Kill, so that a derived Kill still finds its position and state (to save
// them), and Run closes it then. A procedure destroyed with its window still
// open closes it.
//
// A form (PRIMARY set) carries out its request on the primary record: insert,
// change, delete, or view with record navigation; with saving, cancelling,
// confirmations through the error reporter (ERRORS), field history recall and
// batch insertion.
//
// The procedure runs on the thread that calls Run; its fields are that
// thread's alone. It does not own its components, toolbar relay, files or
// reporter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/procedure_errors.h"
#include "framework/toolbar_relay.h"
#include "framework/window_component.h"
#include "framework/window_form.h"
#include "platform/window_definition.h"
#include "platform/window_event.h"
#include "platform/window_system.h"

namespace kv::framework {

// Requests.
inline constexpr uint8_t kRequestInsert = 1;
inline constexpr uint8_t kRequestChange = 2;
inline constexpr uint8_t kRequestDelete = 3;
inline constexpr uint8_t kRequestView = 6;
inline constexpr uint8_t kRequestSaveAndStay = 7;

// Responses.
inline constexpr uint8_t kResponseCompleted = 1;
inline constexpr uint8_t kResponseCancelled = 2;

// What a handler returns: whether the event goes on to the next handler, is
// done, or ends the window's event loop. (Not an error level: those are
// ErrorLevel, error_table.h.)
enum HandlerLevel : uint8_t {
  kHandlerGoOn = 0,
  kHandlerEndLoop = 3,
  kHandlerHandled = 5,
};

// Component kinds of the CL list.
inline constexpr int32_t kComponentPlain = 0;
inline constexpr int32_t kComponentSavesPrimary = 1;

// The toolbar's history button: recalls the focused field's history.
inline constexpr platform::UseNumber kToolbarHistoryControl = 3012;

// Error reporter identifiers of the form's questions.
inline constexpr uint16_t kErrorRecordAdded = 3;
inline constexpr uint16_t kErrorChangesLost = 10;
inline constexpr uint16_t kErrorRecordDelete = 36;
inline constexpr uint16_t kErrorRecordUpdate = 37;
inline constexpr uint16_t kErrorSaveRecord = 38;

// The longest LASTINSERTEDPOSITION.
inline constexpr size_t kPositionLimit = 1024;

class WindowProcedure {
 public:
  struct ButtonEntry {
    int32_t control = 0;
    uint8_t response = 0;
  };
  struct ComponentEntry {
    int32_t kind = kComponentPlain;
    WindowComponent* component = nullptr;
  };
  struct FileEntry {
    FormFile* handler = nullptr;
    uint16_t image = 0;
  };
  // A field with history: the live value a control shows and its saved copy.
  struct HistoryEntry {
    platform::UseNumber control = 0;
    std::string* live = nullptr;
    std::string saved;
  };

  explicit WindowProcedure(platform::WindowSystem& ws);
  WindowProcedure(const WindowProcedure&) = delete;
  WindowProcedure& operator=(const WindowProcedure&) = delete;

  // Virtual operations, in slot order.
  virtual void Ask();
  virtual uint8_t Init();
  virtual uint8_t Kill();
  virtual void OnOpened();
  virtual void OpenWindow(const platform::WindowDefinition& window, platform::WindowId owner);
  virtual void PrepareFields();
  virtual uint8_t PrepareRequest();
  virtual void Reset(uint8_t force);
  virtual void RecallField(platform::UseNumber control);
  virtual uint8_t Run();
  virtual uint8_t RunRequest();
  virtual void ArmAlertKeys();
  virtual void Respond(uint8_t response);
  virtual uint8_t HandleAccepted();
  virtual uint8_t HandleCompleted();
  virtual uint8_t HandleClose();
  virtual uint8_t HandleEvent();
  virtual uint8_t HandleFieldEvent();
  virtual uint8_t HandleNewSelection();
  virtual uint8_t HandleNotify(uint32_t code, int32_t thread, int64_t parameter);
  virtual uint8_t HandleRejected();
  virtual uint8_t HandleSelected();
  virtual uint8_t HandleWindowEvent();
  virtual void Update();
  virtual void EnableButton(platform::UseNumber control, uint8_t disable);
  virtual uint8_t CompleteInsert();
  virtual uint8_t CompleteChange();
  virtual uint8_t CompleteDelete();
  virtual uint8_t SaveChange();
  virtual uint8_t SaveInsert();

  virtual ~WindowProcedure();

  // Adds a component to CL (after Init, before Kill).
  void AddComponent(WindowComponent& component, int32_t kind = kComponentPlain);
  // TOOLBAR := relay, then the relay's Init.
  void AttachToolbar(ToolbarRelay& relay);
  void RememberFields();
  void PostCompletion();
  void DisableCancelButtons();
  void EnableCancelButtons();

  // The event being handled (the handlers' argument).
  const platform::WindowEvent& CurrentEvent() const { return event_; }
  platform::WindowSystem& window_system() const { return ws_; }

  // Fields, in declaration order.
  uint8_t AUTOREFRESH = 0;
  uint8_t AUTOTOOLBAR = 0;
  std::unique_ptr<std::vector<ButtonEntry>> BUTTONS;
  std::unique_ptr<std::vector<ComponentEntry>> CL;
  uint8_t CANCELACTION = 0;
  uint8_t CHANGEACTION = 0;
  uint8_t DEAD = 0;
  uint8_t DELETEACTION = 0;
  uint8_t BATCHPROCESSING = 0;
  ProcedureErrors* ERRORS = nullptr;
  std::unique_ptr<std::vector<FileEntry>> FILES;
  uint8_t FILESOPENED = 0;
  int32_t FIRSTFIELD = 0;
  uint8_t FORCEDRESET = 0;
  std::unique_ptr<std::vector<HistoryEntry>> HISTORY;
  int32_t HISTORYKEY = 0;
  uint8_t INITED = 0;
  uint8_t INSERTACTION = 0;
  std::string LASTINSERTEDPOSITION;
  int32_t OKCONTROL = 0;
  int32_t SAVECONTROL = 0;
  uint8_t DISABLECANCELBUTTON = 0;
  uint8_t OPENED = 0;
  uint8_t ORIGINALREQUEST = 0;
  uint8_t RECORDSAVED = 0;
  uint8_t BEFORESAVEREQUEST = 0;
  FormPrimary* PRIMARY = nullptr;
  uint8_t REQUEST = 0;
  uint8_t RESETONGAINFOCUS = 0;
  WindowComponent* RESIZE = nullptr;
  uint8_t RESPONSE = 0;
  uint16_t SAVED = 0;
  FormNavigator* FORMVCR = nullptr;
  ToolbarRelay* TOOLBAR = nullptr;
  std::function<void(platform::WindowSystem&, platform::WindowId)> TRANSLATOR;
  int32_t* VCRREQUEST = nullptr;
  platform::WindowId MYWINDOW = 0;
  platform::WindowId OWNERWINDOW = 0;

 private:
  void Post(int32_t code, platform::UseNumber control = 0);
  void SelectFirstField();
  // SAVED := a new image of the primary record, releasing the old one.
  void ResaveSaved();
  // An insert form that stays open for the next record.
  uint8_t StayForNextRecord(bool restore_saved);
  uint32_t AskQuestion(uint16_t id);
  int32_t VcrRequest() const { return VCRREQUEST != nullptr ? *VCRREQUEST : 0; }

  // Closes MYWINDOW once.
  void CloseMyWindow();

  platform::WindowSystem& ws_;
  platform::WindowEvent event_;
  bool window_closed_ = false;
};

}  // namespace kv::framework
