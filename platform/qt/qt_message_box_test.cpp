// Message boxes: what a box shows, how its answer reaches the thread that
// asked, boxes of several threads at once, and the halt box that ends the
// program.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/icon_code.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_test_support.h"

// POSIX leaves the declaration of environ to the program. The halt test copies it to build the
// environment of its child process.
extern char** environ;

namespace kv::platform::qt {
namespace {

using test_support::ClickBoxButton;
using test_support::OnGui;
using test_support::VisibleMessageBox;
using test_support::VisibleMessageBoxes;
using test_support::WaitUntil;

class QtMessageBoxTest : public test_support::QtTest {};

// Takes the texts in the order the box lists its buttons, with any "&" kept, so a comparison
// checks the order as well as the wording.
QStringList Labels(const QMessageBox& box) {
  QStringList labels;
  for (QAbstractButton* button : box.buttons()) labels << button->text();
  return labels;
}

TEST_F(QtMessageBoxTest, ABoxShowsItsTextIconAndButtonsAndGivesBackTheButtonPressed) {
  RunProgram([](QtBackend& ws) {
    ws.OpenWindow(test_support::TestFrame());
    // Zero is the value of no button, so it stands for "not answered yet". Atomic because the
    // asking thread writes it while the test's own thread reads it.
    std::atomic<uint32_t> answer{0};
    const int32_t thread = ws.StartProcedure(
        "Asker",
        [&] {
          MessageBoxRequest request;
          request.caption = "Warning Ostrevaln";
          // Three conversions are tried in one text: "|" has to become a line break, "<...>" has
          // to stay as written and not be taken for markup, and the single byte E9, which is not
          // valid UTF-8 on its own, has to come out as the letter U+00E9.
          request.text = "The errorcode is 40|the error is <Creates Duplicate Key> \xE9";
          request.icon = StandardIconCode(kIconQuestion);
          request.buttons = kButtonYes | kButtonNo | kButtonCancel;
          request.default_button = kButtonNo;
          answer = ws.ShowMessage(request);
        },
        25000);
    ASSERT_GT(thread, 0);
    // Filled inside the wait condition while the box is known to be there, so the checks
    // afterwards need not touch the box again.
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList labels;
    QString default_label;
    QString escape_label;
    ASSERT_TRUE(WaitUntil([&] {
      QMessageBox* box = VisibleMessageBox("Warning Ostrevaln");
      if (box == nullptr) return false;
      text = box->text();
      icon = box->icon();
      labels = Labels(*box);
      // A missing default or escape button gives an empty label, so it fails the comparison below
      // instead of dereferencing null.
      default_label = box->defaultButton() != nullptr ? box->defaultButton()->text() : "";
      escape_label = box->escapeButton() != nullptr ? box->escapeButton()->text() : "";
      return true;
    }));
    EXPECT_EQ(text, QString::fromUtf8("The errorcode is 40\nthe error is <Creates Duplicate Key> \u00e9"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(labels, (QStringList{"Yes", "No", "Cancel"}));
    EXPECT_EQ(default_label, "No");
    EXPECT_EQ(escape_label, "Cancel");
    EXPECT_EQ(answer.load(), 0u) << "the asking thread waits for the answer";
    ASSERT_TRUE(ClickBoxButton("Warning Ostrevaln", "Yes"));
    // The procedure stores the answer after ShowMessage returns, so the thread has to end before
    // the value is read. The wait also keeps the locals that the procedure captured by reference
    // alive for as long as it runs.
    ASSERT_TRUE(WaitForThread(thread));
    EXPECT_EQ(answer.load(), kButtonYes);
  });
}

TEST_F(QtMessageBoxTest, TwoThreadsBoxesAreOnScreenAtOnceAndEachGetsItsOwnAnswer) {
  RunProgram([](QtBackend& ws) {
    ws.OpenWindow(test_support::TestFrame());
    std::atomic<uint32_t> first{0};
    std::atomic<uint32_t> second{0};
    // Builds the body of one asking thread. The inner lambda copies the caption pointer and the
    // labels, because the parameters of ask are gone by the time the thread runs; the answer is a
    // pointer to an atomic of the test, which waits for both threads before it returns.
    auto ask = [&ws](const char* caption, std::vector<std::string> labels,
                     std::atomic<uint32_t>* answer) {
      return [&ws, caption, labels, answer] {
        MessageBoxRequest request;
        request.caption = caption;
        request.text = caption;
        request.icon = StandardIconCode(kIconExclamation);
        request.labels = labels;
        *answer = ws.ShowMessage(request);
      };
    };
    // A button with a label of its own answers with its place counted from 1: "&Alpha" of the
    // first box gives 1, "&Delta" of the second gives 2.
    const int32_t one = ws.StartProcedure("One", ask("First", {"&Alpha", "&Beta"}, &first), 25000);
    const int32_t two = ws.StartProcedure("Two", ask("Second", {"&Gamma", "&Delta"}, &second), 25000);
    // Nothing has been answered yet, so this wait succeeds only if the second box can open while
    // the first is still up.
    ASSERT_TRUE(WaitUntil([] {
      return VisibleMessageBox("First") != nullptr && VisibleMessageBox("Second") != nullptr;
    })) << "both boxes are on screen together";
    // Neither thread has a window of its own: each box stands over the frame
    // and holds up nothing, neither the frame nor the other box.
    bool modal_to_nothing = false;
    OnGui([&] {
      QMessageBox* first_box = VisibleMessageBox("First");
      QMessageBox* second_box = VisibleMessageBox("Second");
      // The id that OpenWindow returned was not kept; the frame is the first window opened and is
      // looked up as window 1.
      QWidget* frame = ws.WidgetOf(1);
      modal_to_nothing = first_box->windowModality() == Qt::NonModal &&
                         second_box->windowModality() == Qt::NonModal &&
                         first_box->parentWidget() == frame && second_box->parentWidget() == frame &&
                         first_box->isEnabled() && second_box->isEnabled() && frame->isEnabled() &&
                         QApplication::activeModalWidget() == nullptr;
    });
    EXPECT_TRUE(modal_to_nothing);
    // The later box is answered first; the earlier one is still waiting.
    ASSERT_TRUE(ClickBoxButton("Second", "&Delta"));
    // Thread two has to end while box one is still open. The zero in the first answer afterwards
    // shows that the click went to one box only.
    ASSERT_TRUE(WaitForThread(two));
    EXPECT_EQ(second.load(), 2u);
    EXPECT_EQ(first.load(), 0u);
    ASSERT_TRUE(ClickBoxButton("First", "&Alpha"));
    ASSERT_TRUE(WaitForThread(one));
    EXPECT_EQ(first.load(), 1u);
  });
}

// A routine's box holds up that routine's windows and nothing else: its
// child window in the frame is disabled and its own top-level window is
// blocked by the box's modality, while the frame and another routine's window
// stay usable; answering the box gives the windows back.
TEST_F(QtMessageBoxTest, ABoxHoldsUpOnlyTheWindowsOfItsOwnThread) {
  RunProgram([](QtBackend& ws) {
    const WindowId frame = ws.OpenWindow(test_support::TestFrame());
    // Window ids are written by the procedures' threads, and 0 means the window has not been
    // opened yet.
    std::atomic<WindowId> other_child{0};
    // Keeps the other procedure in its loop, so that its window belongs to a running thread while
    // the box is up.
    std::atomic<bool> release_other{false};
    const int32_t other = ws.StartProcedure(
        "Other",
        [&] {
          other_child = ws.OpenWindow(test_support::ChildWindow("Other's"));
          while (!release_other) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        25000);
    std::atomic<WindowId> child{0};
    std::atomic<WindowId> top{0};
    std::atomic<uint32_t> answer{0};
    const int32_t asker = ws.StartProcedure(
        "Asker",
        [&] {
          child = ws.OpenWindow(test_support::ChildWindow("Asker's child"));
          WindowDefinition own = test_support::ChildWindow("Asker's own");
          // Makes this a top-level window instead of a child in the frame, so the asker has one
          // window of each kind for the box to hold up.
          own.mdi_child = false;
          top = ws.OpenWindow(own);
          MessageBoxRequest request;
          request.caption = "Asker's box";
          request.text = "Holding up";
          answer = ws.ShowMessage(request);
        },
        25000);
    ASSERT_TRUE(WaitUntil([] { return VisibleMessageBox("Asker's box") != nullptr; }));
    // The other thread runs at its own pace and may open its window after the box appears. The
    // asker's ids need no such wait: both are stored before ShowMessage is called.
    ASSERT_TRUE(WaitUntil([&] { return other_child != 0; }));
    struct Held {
      bool frame_enabled, other_enabled, child_enabled, top_enabled, box_over_top;
      Qt::WindowModality modality;
    };
    // Reads everything in a single call on the GUI thread, so the values belong to one moment. It
    // is called again after the answer, when the box is gone; the null checks are for that call.
    // The four windows must still be open, as their widgets are used without a check.
    auto held = [&] {
      Held h{};
      OnGui([&] {
        QMessageBox* box = VisibleMessageBox("Asker's box");
        h.frame_enabled = ws.WidgetOf(frame)->isEnabled();
        h.other_enabled = ws.WidgetOf(other_child)->isEnabled();
        h.child_enabled = ws.WidgetOf(child)->isEnabled();
        h.top_enabled = ws.WidgetOf(top)->isEnabled();
        h.box_over_top = box != nullptr && box->parentWidget() == ws.WidgetOf(top);
        h.modality = box != nullptr ? box->windowModality() : Qt::NonModal;
      });
      return h;
    };
    // top_enabled is not looked at here: Qt holds back the input of a window under a window-modal
    // dialog while isEnabled() stays true. The box's parent and its modality show the block
    // instead.
    const Held open = held();
    EXPECT_TRUE(open.frame_enabled);
    EXPECT_TRUE(open.other_enabled);
    EXPECT_FALSE(open.child_enabled);
    EXPECT_TRUE(open.box_over_top);
    EXPECT_EQ(open.modality, Qt::WindowModal);
    ASSERT_TRUE(ClickBoxButton("Asker's box", "Ok"));
    // Waits for the answer and not for the end of the thread, because held() looks up the asker's
    // windows once more and they have to be open for that.
    ASSERT_TRUE(WaitUntil([&] { return answer.load() == kButtonOk; }));
    EXPECT_TRUE(held().child_enabled);
    EXPECT_TRUE(held().top_enabled);
    // Must come before the wait for the other thread, whose procedure does not leave its loop
    // until this is set.
    release_other = true;
    ws.CloseWindow(child);
    ws.CloseWindow(top);
    ws.CloseWindow(other_child);
    ASSERT_TRUE(WaitForThread(asker));
    ASSERT_TRUE(WaitForThread(other));
  });
}

// A box has its buttons and the close button, and no minimise or maximise.
TEST_F(QtMessageBoxTest, ABoxCanNeitherBeMinimisedNorMaximised) {
  MessageBoxRequest request;
  request.caption = "Flags";
  ResolvedMessageBox resolved = ResolveMessageBox(request);
  // The box has no parent and is never shown, so the unique_ptr owns it and no running program is
  // needed.
  std::unique_ptr<QMessageBox> box(MakeMessageBox(request, resolved, nullptr));
  const Qt::WindowFlags flags = box->windowFlags();
  // CustomizeWindowHint turns off Qt's default title bar hints, so the title bar has only what the
  // other flags name.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(box->windowType(), Qt::Dialog);
}

TEST_F(QtMessageBoxTest, EscapeAndTheCloseButtonAnswerCancelOrTheOnlyButton) {
  struct Case {
    uint32_t buttons;
    std::vector<std::string> labels;
    uint32_t expected;
  };
  // One row for each step of the rule: Cancel when it is offered, No when there is no Cancel, then
  // the only button, first a standard one and then one with its own label, which answers 1.
  const Case cases[] = {
      {kButtonOk | kButtonCancel, {}, kButtonCancel},
      {kButtonYes | kButtonNo, {}, kButtonNo},
      {kButtonOk, {}, kButtonOk},
      {0, {"Only"}, 1},
  };
  RunProgram([&](QtBackend& ws) {
    ws.OpenWindow(test_support::TestFrame());
    // All rounds use the same caption, and each procedure refers to its round's case and answer.
    // The thread therefore has to end before the next round starts.
    for (const Case& c : cases) {
      std::atomic<uint32_t> answer{0};
      const int32_t thread = ws.StartProcedure(
          "Asker",
          [&] {
            MessageBoxRequest request;
            request.caption = "Escape";
            request.buttons = c.buttons;
            request.labels = c.labels;
            answer = ws.ShowMessage(request);
          },
          25000);
      ASSERT_TRUE(WaitUntil([] { return VisibleMessageBox("Escape") != nullptr; }));
      // close() takes the same path as the title bar's close button. QMessageBox ignores it when
      // the box has no escape button, and the thread would then go on waiting.
      OnGui([] { VisibleMessageBox("Escape")->close(); });
      ASSERT_TRUE(WaitForThread(thread));
      EXPECT_EQ(answer.load(), c.expected) << c.buttons;
    }
  });
}

TEST_F(QtMessageBoxTest, ABoxAskedForOnTheMainThreadRunsItsOwnLoop) {
  // Declared before the window system so that they outlive it: QApplication goes on using the argc
  // and argv it was given.
  int argc = 1;
  char name[] = "main-thread-box";
  char* argv[] = {name, nullptr};
  std::unique_ptr<WindowSystem> ws = MakeQtWindowSystem(argc, argv);
  ASSERT_NE(ws, nullptr);
  // Queued before ShowMessage, which does not return until the box is answered. The timer fires
  // only once events are processed, so the click has to come from the loop that the box itself
  // runs.
  QTimer::singleShot(0, [] { ClickBoxButton("Main", "Retry"); });
  MessageBoxRequest request;
  request.caption = "Main";
  request.buttons = kButtonAbort | kButtonRetry | kButtonIgnore;
  EXPECT_EQ(ws->ShowMessage(request), kButtonRetry);
}

TEST_F(QtMessageBoxTest, StandardIconsShowAsQtIconsAndAnUnansweredBoxGivesItsDefault) {
  struct Case {
    uint16_t icon;
    QMessageBox::Icon expected;
    bool pixmap;
  };
  // The application icon has no counterpart among Qt's icons, so it shows as a pixmap with NoIcon.
  // A number that is no standard icon gives neither.
  const Case cases[] = {{kIconError, QMessageBox::Critical, true},
                        {kIconQuestion, QMessageBox::Question, true},
                        {kIconExclamation, QMessageBox::Warning, true},
                        {kIconInformation, QMessageBox::Information, true},
                        {kIconApplication, QMessageBox::NoIcon, true},
                        {0x1234, QMessageBox::NoIcon, false}};
  for (const Case& c : cases) {
    MessageBoxRequest request;
    request.caption = "Icon";
    request.icon = StandardIconCode(c.icon);
    const ResolvedMessageBox resolved = ResolveMessageBox(request);
    std::unique_ptr<QMessageBox> box(MakeMessageBox(request, resolved, nullptr));
    EXPECT_EQ(box->icon(), c.expected) << c.icon;
    EXPECT_EQ(!box->iconPixmap().isNull(), c.pixmap) << c.icon;
    // A box that ends without a button gives the default.
    EXPECT_EQ(AnswerOf(*box, resolved), resolved.default_value);
    // The request names no buttons, and the resolved box still offers Ok. A value that the box
    // does not offer gives nullptr.
    ASSERT_NE(ButtonOf(*box, kButtonOk), nullptr);
    EXPECT_EQ(ButtonOf(*box, kButtonNo), nullptr);
  }
}

// ---- The halt box -------------------------------------------------------

// Run in a child process (KV_QT_CHILD=halt): a procedure halts the program
// with exit code 7 while the main code answers the halt box.
TEST(QtHaltChild, HaltsWithExitCode7) {
  // In an ordinary run the variable is not set and the test is skipped; otherwise the halt would
  // end the whole test program.
  if (std::getenv("KV_QT_CHILD") == nullptr) GTEST_SKIP() << "runs as a child process only";
  int argc = 1;
  char name[] = "halt-child";
  char* argv[] = {name, nullptr};
  std::string error;
  std::unique_ptr<WindowSystem> ws = MakeQtWindowSystem(argc, argv, &error);
  ASSERT_NE(ws, nullptr) << error;
  ws->Run([&] {
    ws->OpenWindow(test_support::TestFrame());
    // Halt is called on a procedure's thread because its box has to be answered while the call is
    // still waiting, and the main code below does the answering.
    ws->StartProcedure("Halter", [&] { ws->Halt(7, "The program stops here.|Goodbye"); }, 25000);
    QString text;
    // The result is not checked here. If the box never appears, the text stays empty and the
    // parent's search of the output fails.
    test_support::WaitUntil([&] {
      QMessageBox* box = VisibleMessageBox("Halt");
      if (box != nullptr) text = box->text();
      return box != nullptr;
    });
    // Written where the parent reads it: what the halt box showed.
    std::fprintf(stdout, "halt box: %s\n", text.toStdString().c_str());
    // Flushed before the click: stdout is a pipe here and so fully buffered, and text left in the
    // buffer could be lost when the halt ends the process.
    std::fflush(stdout);
    ClickBoxButton("Halt", "Ok");
    std::this_thread::sleep_for(std::chrono::seconds(30));  // the halt ends the process first
    return 0;
  });
  // Reached only if Run returns. The failure then makes the child exit with gtest's own code,
  // which is not 7.
  ADD_FAILURE() << "the halt did not end the program";
}

TEST(QtHalt, TheHaltBoxIsShownAndThenTheProgramEndsWithItsExitCode) {
  char self[4096];
  // readlink does not terminate the path, so one byte of the buffer is kept free for the zero
  // added below.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, and it has no use for the read
  // end.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The two settings come first, then the inherited environment without its own QT_QPA_PLATFORM,
  // so that the name does not occur twice. The 16 is the length of "QT_QPA_PLATFORM=". The
  // offscreen platform lets the child run without a display.
  std::vector<std::string> env_texts = {"KV_QT_CHILD=halt", "QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env_texts.emplace_back(*e);
  }
  // The pointers are taken only when env_texts is complete, because adding to that vector can move
  // its strings. The list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> env;
  for (std::string& text : env_texts) env.push_back(text.data());
  env.push_back(nullptr);
  // Limits the child to the one halt test, so it does not run this test again and start children
  // of its own.
  std::string filter = "--gtest_filter=QtHaltChild.HaltsWithExitCode7";
  char* child_argv[] = {self, filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self, &actions, nullptr, child_argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to be closed, or the read loop would never see the end
  // of the output.
  close(out[1]);
  // The output is read to its end before waitpid. The other way round, a child that filled the
  // pipe would block on writing while the parent waited for it to exit.
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal stops the
  // test here and shows its output.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 7) << output;
  EXPECT_NE(output.find("halt box: The program stops here.\nGoodbye"), std::string::npos) << output;
  EXPECT_EQ(output.find("[  PASSED  ]"), std::string::npos) << "the child must not run to its end";
}

}  // namespace
}  // namespace kv::platform::qt
