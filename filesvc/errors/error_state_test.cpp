/*
 * Checks the per-thread error state through its public functions: posting codes and file errors,
 * reading them back, pushing and popping, saving and restoring, appending, and ending the program
 * on a fatal error. The fixture brings the calling thread's state, the message overrides and the
 * last-error value to a known start before a test, and removes the installed hooks after it. The
 * push stack is not reset there, so a test that pushes on the main thread also pops before it
 * ends. Fatal paths are observed in two ways: hooks that throw out of RuntimeError before the
 * program ends, and death tests that let a child process really exit.
 */
#include "filesvc/errors/error_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/message_overrides.h"
#include "platform/fatal_hook.h"
#include "platform/os_error.h"

namespace kv::filesvc {
namespace {

// Distinct file identities. The error state only keeps the reference, so the
// tests need no real declaration behind it.
alignas(std::max_align_t) unsigned char g_file_storage[2][64];
// Gives two distinct addresses, for index 0 and 1, to compare as file pointers. The result must
// never be dereferenced, since no FileDeclaration lives in that storage.
FileDeclaration* FakeFile(int index) {
  return reinterpret_cast<FileDeclaration*>(g_file_storage[index]);
}

// Runs the body on a thread whose error state has not been created yet. The join returns only
// after the thread's thread_local and thread-specific-data destructors have run, so results
// written by them can be read afterwards. An exception leaving the body would terminate the
// program.
void RunOnNewThread(const std::function<void()>& body) {
  std::thread thread(body);
  thread.join();
}

// Compares the text fields with memcmp over their full width, because they are blank-padded and
// carry no terminator that a string comparison could stop at.
bool SameSavedState(const SavedErrorState& a, const SavedErrorState& b) {
  return a.osError == b.osError && a.code == b.code &&
         a.errorFile == b.errorFile &&
         std::memcmp(a.text, b.text, sizeof(a.text)) == 0 &&
         std::memcmp(a.fileErrorText, b.fileErrorText,
                     sizeof(a.fileErrorText)) == 0 &&
         std::memcmp(a.fileErrorCode, b.fileErrorCode,
                     sizeof(a.fileErrorCode)) == 0;
}

// Takes a snapshot of the calling thread's state. This is also how the tests see the captured
// last-error value, which has no reading function of its own.
SavedErrorState CurrentSavedState() {
  SavedErrorState saved;
  SaveErrorState(&saved);
  return saved;
}

class ErrorStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Overrides belong to no single posting, so one left behind would change the texts that later
    // postings store. ClearError then empties the saved fields but leaves pushed copies where they
    // are.
    MessageOverrides::Clear();
    ClearError();
    // SetError(0) derives its code from this value, so a leftover number would change what a test
    // posts.
    platform::SetLastOsError(platform::kOsSuccess);
  }
  void TearDown() override {
    MessageOverrides::Clear();
    // RecordingBox and RecordingHandler throw, so leaving one installed would keep later fatal
    // errors from ending the program, which the death tests depend on.
    platform::SetFatalMessageHook(nullptr);
    platform::SetRuntimeErrorHandler(nullptr);
  }
};

TEST_F(ErrorStateTest, NewThreadStartsWithEmptyState) {
  // The main thread's state was already used and cleared by SetUp. Only a new thread shows the
  // state as it is at first use.
  RunOnNewThread([] {
    EXPECT_EQ(ErrorCode(), 0);
    EXPECT_EQ(ErrorText(), "");
    EXPECT_EQ(FileErrorCode(), "");
    EXPECT_EQ(FileErrorText(), "");
    EXPECT_EQ(ErrorFile(), nullptr);
    EXPECT_TRUE(SameSavedState(CurrentSavedState(), SavedErrorState()));
  });
}

// --- SetError ----------------------------------------------------------------

struct FailingOpen {
  const char* path;
  int flags;
  uint32_t os_error;
  // The expected code is 300 plus the last-error value: a value of 2 is posted as 302.
  int32_t code;
  const char* text;
};

TEST_F(ErrorStateTest, SetErrorZeroAfterFailedSystemCallPostsSystemCode) {
  const FailingOpen cases[] = {
      {"/nonexistent-kelvardo-dir/file", O_RDONLY, platform::kOsFileNotFound,
       302, "File Not Found"},
      {"/etc/passwd/below-a-file", O_RDONLY, platform::kOsPathNotFound, 303,
       "Path Not Found"},
      // Writing to a directory fails for every user, root included.
      {"/", O_WRONLY, platform::kOsAccessDenied, 305, "Access Denied"},
  };
  for (const FailingOpen& c : cases) {
    SCOPED_TRACE(c.path);
    const int fd = ::open(c.path, c.flags);
    // If the open succeeded there would be no failure to convert, so the test stops here instead
    // of posting a stale error.
    ASSERT_EQ(fd, -1);
    // Carries errno over into the last-error value that SetError reads. It has to come before
    // other calls that could overwrite errno.
    platform::SetLastOsErrorFromErrno();
    SetError(kNoError);
    EXPECT_EQ(ErrorCode(), c.code);
    EXPECT_EQ(ErrorText(), c.text);
    EXPECT_EQ(CurrentSavedState().osError, c.os_error);
  }
}

TEST_F(ErrorStateTest, SystemNumberWithoutTextGivesUnknownErrorPosted) {
  // 300 + 14 gives 314, a code with no text of its own, so the message falls back to the general
  // wording followed by the number.
  platform::SetLastOsError(14);
  SetError(kNoError);
  EXPECT_EQ(ErrorCode(), 314);
  EXPECT_EQ(ErrorText(), "Unknown Error Posted : 314");
}

TEST_F(ErrorStateTest, NotSupportedKeepsItsBlankOnlyInTheMessage) {
  // The posted text goes into a blank-padded field, where a message's own trailing blank cannot be
  // told from padding. ErrorMessage returns the message by its length and so keeps the blank.
  platform::SetLastOsError(platform::kOsNotSupported);
  SetError(kNoError);
  EXPECT_EQ(ErrorCode(), 350);
  EXPECT_EQ(ErrorText(), "Not Supported");  // readers drop trailing blanks
  EXPECT_EQ(ErrorMessage(350), "Not Supported ");
}

TEST_F(ErrorStateTest, CallbackRefusalWithoutOverrideReadsUnknownErrorPosted) {
  SetError(kCallbackRefused);
  EXPECT_EQ(ErrorCode(), 100);
  EXPECT_EQ(ErrorText(), "Unknown Error Posted : 100");
}

TEST_F(ErrorStateTest, SetErrorCapturesOsErrorAndForgetsErrorFile) {
  SetErrorFile(FakeFile(0));
  // A non-zero code does not use the last-error value for the code, but the value is still
  // captured for a later PopErrors.
  platform::SetLastOsError(platform::kOsSharingViolation);
  SetError(kDuplicateKey);
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  EXPECT_EQ(ErrorFile(), nullptr);
  EXPECT_EQ(CurrentSavedState().osError, platform::kOsSharingViolation);

  // The file has to be named after SetError, because posting a code resets it to null.
  SetErrorFile(FakeFile(1));
  EXPECT_EQ(ErrorFile(), FakeFile(1));
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
}

TEST_F(ErrorStateTest, SetErrorLeavesFileErrorUntilClearError) {
  SetFileError("x", "y");
  SetError(kRecordNotFound);
  EXPECT_EQ(ErrorText(), "Record Not Found");
  EXPECT_EQ(FileErrorCode(), "x");
  EXPECT_EQ(FileErrorText(), "y");

  ClearError();
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(ErrorText(), "");
  EXPECT_EQ(FileErrorCode(), "");
  EXPECT_EQ(FileErrorText(), "");
}

TEST_F(ErrorStateTest, ClearErrorForgetsCapturedOsError) {
  platform::SetLastOsError(platform::kOsAccessDenied);
  SetError(kNoError);
  SetErrorFile(FakeFile(0));
  ClearError();
  EXPECT_TRUE(SameSavedState(CurrentSavedState(), SavedErrorState()));
}

TEST_F(ErrorStateTest, ErrorMessagePostsNothing) {
  SetError(kRecordNotFound);
  EXPECT_EQ(ErrorMessage(kDuplicateKey), "Creates Duplicate Key");
  // Asking for the message of code 0 does not turn it into 300 plus the last-error value; that
  // replacement happens only when posting.
  EXPECT_EQ(ErrorMessage(kNoError), "Unknown Error Posted");
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_EQ(ErrorText(), "Record Not Found");
}

// --- Message overrides ---------------------------------------------------------

TEST_F(ErrorStateTest, OverrideReplacesTextInEveryLaterPosting) {
  SetError(kRecordNotFound);
  // SetError copies the message into the state when it posts, so an override set afterwards
  // affects only the next posting.
  MessageOverrides::Set(kRecordNotFound, "Satz nicht gefunden");
  EXPECT_EQ(ErrorText(), "Record Not Found");  // posted before the override

  SetError(kRecordNotFound);
  EXPECT_EQ(ErrorText(), "Satz nicht gefunden");
  SetError(kDuplicateKey);
  EXPECT_EQ(ErrorText(), "Creates Duplicate Key");
  SetError(kRecordNotFound);
  EXPECT_EQ(ErrorText(), "Satz nicht gefunden");
}

TEST_F(ErrorStateTest, PostedOverrideLosesLeadingBlanks) {
  // Leading blanks are dropped when the message is stored in the state, not when it is looked up,
  // so ErrorMessage still returns them.
  MessageOverrides::Set(kRecordNotFound, "   Satz fehlt");
  SetError(kRecordNotFound);
  EXPECT_EQ(ErrorText(), "Satz fehlt");
  EXPECT_EQ(ErrorMessage(kRecordNotFound), "   Satz fehlt");
}

TEST_F(ErrorStateTest, EmptyOverridePostsCodeWithEmptyText) {
  MessageOverrides::Set(kRecordNotFound, "");
  SetError(kRecordNotFound);
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_EQ(ErrorText(), "");
}

TEST_F(ErrorStateTest, LongOverrideIsCutTo255) {
  // The field is 256 wide but at most 255 characters are stored, so its last position stays blank.
  MessageOverrides::Set(kRecordNotFound, std::string(400, 'z'));
  SetError(kRecordNotFound);
  EXPECT_EQ(ErrorText(), std::string(255, 'z'));
}

// --- SetFileError --------------------------------------------------------------

struct FileErrorCase {
  const char* name;
  // An absent value and an empty one differ: without a message the text is composed from the code
  // text, while an empty message is stored as empty.
  std::optional<std::string> code_text;
  std::optional<std::string> message;
  std::string expected_code;
  std::string expected_text;
};

TEST_F(ErrorStateTest, SetFileErrorStoresCutAndComposedTexts) {
  const std::string long_code(100, 'c');
  // With neither value the composed text is "File System Error : " and reads back without its last
  // blank. The 100-character code is cut to 80 before composing, so that text has 17 + 3 + 80 =
  // 100 characters and needs no further cut.
  const FileErrorCase cases[] = {
      {"code without message", "123", std::nullopt, "123",
       "File System Error : 123"},
      {"neither", std::nullopt, std::nullopt, "", "File System Error :"},
      {"message without code", std::nullopt, "y", "", "y"},
      {"leading blanks skipped", "   KEY : 1 : STA:STATEKEY : D00002",
       "  bad key", "KEY : 1 : STA:STATEKEY : D00002", "bad key"},
      {"code text cut to 80", long_code, "m", std::string(80, 'c'), "m"},
      {"composed with cut code", long_code, std::nullopt, std::string(80, 'c'),
       "File System Error : " + std::string(80, 'c')},
      {"message cut to 255", "x", std::string(300, 'm'), "x",
       std::string(255, 'm')},
      {"empty message", "x", "", "x", ""},
  };
  for (const FileErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearError();
    SetFileError(c.code_text, c.message);
    EXPECT_EQ(FileErrorCode(), c.expected_code);
    EXPECT_EQ(FileErrorText(), c.expected_text);
  }
}

TEST_F(ErrorStateTest, SetFileErrorLeavesCodeTextAndFile) {
  SetError(kRecordNotFound);
  SetErrorFile(FakeFile(0));
  SetFileError("a", "b");
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_EQ(ErrorText(), "Record Not Found");
  EXPECT_EQ(ErrorFile(), FakeFile(0));
}

TEST_F(ErrorStateTest, ComposedFileErrorKeepsCodeWhole) {
  MessageOverrides::Set(kFileSystemError, "Dateisystemfehler");
  SetFileError("7", std::nullopt);
  EXPECT_EQ(FileErrorText(), "Dateisystemfehler : 7");

  // The message part is shortened to make room for the code: 255 - 3 for the separator - 3 for
  // "123" leaves 249 characters.
  MessageOverrides::Set(kFileSystemError, std::string(255, 'f'));
  SetFileError("123", std::nullopt);
  const std::string text = FileErrorText();
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text, std::string(249, 'f') + " : 123");
}

// --- ErrorText into a buffer -----------------------------------------------------

TEST_F(ErrorStateTest, ErrorTextIntoBufferFollowsCapacity) {
  struct Case {
    size_t capacity;
    std::string expected;
  };
  // 16 characters of text and 240 blanks make up the full 256-character field.
  const std::string padded = "Record Not Found" + std::string(240, ' ');
  // One position goes to the terminator: capacity 20 copies 19 characters, the 16 of the text and
  // 3 padding blanks. Capacity 257 is the smallest that takes the whole field, and a larger one
  // copies no more.
  const Case cases[] = {
      {1, ""},
      {5, "Reco"},
      {17, "Record Not Found"},
      {20, "Record Not Found   "},
      {257, padded},
      {1000, padded},
  };
  SetError(kRecordNotFound);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    // The buffer holds no zero byte beforehand, so reading it as a C string below relies on the
    // terminator that ErrorText writes.
    std::vector<char> buffer(c.capacity, '#');
    EXPECT_EQ(ErrorText(buffer.data(), c.capacity), c.expected.size());
    EXPECT_EQ(std::string(buffer.data()), c.expected);
  }
}

TEST_F(ErrorStateTest, ErrorTextIntoNoBufferCopiesNothing) {
  SetError(kRecordNotFound);
  char buffer[4] = {'#', '#', '#', '#'};
  // With zero capacity not even a terminator may be written, so the first byte has to stay as it
  // was.
  EXPECT_EQ(ErrorText(buffer, 0), 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(ErrorText(nullptr, 100), 0u);
}

// --- AppendToError -----------------------------------------------------------------

TEST_F(ErrorStateTest, AppendToErrorAddsAfterOneBlankWithinLimit) {
  struct Case {
    const char* name;
    std::optional<std::string> override_of_35;  // none: the built-in text
    std::string appended;
    std::string expected;
  };
  // With 250 letters the blank takes index 250 and "bcde" fills 251 to 254, the last index
  // allowed. With 254 letters the text would start at 255, so nothing is written and the reserved
  // blank is just padding. An empty text starts at index 0, without a blank.
  const Case cases[] = {
      {"built-in text", std::nullopt, "more", "Record Not Found more"},
      {"cut at 255", std::string(250, 'a'), "bcdefgh",
       std::string(250, 'a') + " bcde"},
      {"room for the blank only", std::string(254, 'a'), "x",
       std::string(254, 'a')},
      {"full text", std::string(255, 'a'), "x", std::string(255, 'a')},
      {"empty text", "", "more", "more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageOverrides::Clear();
    if (c.override_of_35) MessageOverrides::Set(kRecordNotFound, *c.override_of_35);
    SetError(kRecordNotFound);
    AppendToError(c.appended);
    EXPECT_EQ(ErrorText(), c.expected);
    EXPECT_EQ(ErrorCode(), kRecordNotFound);
  }
}

TEST_F(ErrorStateTest, AppendToErrorAfterTrailingBlankOfTextLeavesOneBlank) {
  platform::SetLastOsError(platform::kOsNotSupported);
  SetError(kNoError);  // "Not Supported "
  // The append position is counted from the last non-blank character, so the message's own
  // trailing blank becomes the separator instead of adding a second one.
  AppendToError("here");
  AppendToError("now");
  EXPECT_EQ(ErrorText(), "Not Supported here now");
}

// --- PushErrors and PopErrors ------------------------------------------------------

TEST_F(ErrorStateTest, PopGivesBackStateFromBeforePush) {
  SetError(kRecordNotFound);
  SetFileError("x", "y");
  SetErrorFile(FakeFile(0));
  PushErrors();
  EXPECT_EQ(ErrorCode(), kRecordNotFound);  // pushing keeps the state

  // Every posted field is overwritten except the file, which SetError resets, so the checks after
  // the pop can only succeed with the pushed copy.
  SetError(kDuplicateKey);
  SetFileError("p", "q");
  PopErrors();
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  EXPECT_EQ(ErrorText(), "Record Not Found");
  EXPECT_EQ(FileErrorCode(), "x");
  EXPECT_EQ(FileErrorText(), "y");
  EXPECT_EQ(ErrorFile(), FakeFile(0));
}

TEST_F(ErrorStateTest, PushedStatesComeBackNewestFirst) {
  const int32_t codes[] = {kFileNotFound, kRecordNotAvailable, kRecordNotFound,
                           kDuplicateKey, kRecordChanged};
  for (const int32_t code : codes) {
    SetError(code);
    SetFileError(std::to_string(code), std::nullopt);
    PushErrors();
  }
  // The live state now differs from all pushed copies, so the first pop has to bring back the last
  // code pushed, not merely leave the state alone.
  SetError(kFileSystemError);
  for (int i = static_cast<int>(std::size(codes)) - 1; i >= 0; --i) {
    PopErrors();
    EXPECT_EQ(ErrorCode(), codes[i]);
    EXPECT_EQ(ErrorText(), *BuiltinErrorText(codes[i]));
    EXPECT_EQ(FileErrorCode(), std::to_string(codes[i]));
  }
  PopErrors();  // the stack is empty now: the last state stays
  EXPECT_EQ(ErrorCode(), kFileNotFound);
}

TEST_F(ErrorStateTest, PopRestoresOsErrorCapturedByPush) {
  platform::SetLastOsError(platform::kOsFileNotFound);
  // Pushing captures the last-error value into the current state before copying it, even though no
  // error has been posted.
  PushErrors();
  platform::SetLastOsError(platform::kOsSharingViolation);
  // Posts 300 + 32 = 332 from the new last-error value, which replaces the capture in the current
  // state but not in the pushed copy.
  SetError(kNoError);
  EXPECT_EQ(ErrorCode(), 332);
  PopErrors();
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsFileNotFound);
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(ErrorStateTest, PopWithNothingPushedOnlyRestoresOsError) {
  platform::SetLastOsError(platform::kOsAccessDenied);
  SetError(kRecordNotFound);
  SetFileError("x", "y");
  const SavedErrorState before = CurrentSavedState();
  // Differs from the value SetError captured, so the check below shows that the pop writes the
  // last-error value even with an empty stack.
  platform::SetLastOsError(platform::kOsNoMoreFiles);

  PopErrors();
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsAccessDenied);
  EXPECT_TRUE(SameSavedState(CurrentSavedState(), before));
}

// --- SaveErrorState and RestoreErrorState --------------------------------------------

TEST_F(ErrorStateTest, RestoreBringsBackEverySavedField) {
  platform::SetLastOsError(platform::kOsLockViolation);
  SetError(kDuplicateKey);
  SetErrorFile(FakeFile(1));
  SetFileError("KEY : 1", "by State");
  SavedErrorState saved;
  SaveErrorState(&saved);

  // Empties the state first, so the values read below can only come from the restore.
  ClearError();
  RestoreErrorState(saved);
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  EXPECT_EQ(ErrorText(), "Creates Duplicate Key");
  EXPECT_EQ(ErrorFile(), FakeFile(1));
  EXPECT_EQ(FileErrorCode(), "KEY : 1");
  EXPECT_EQ(FileErrorText(), "by State");
  EXPECT_EQ(CurrentSavedState().osError, platform::kOsLockViolation);
}

TEST_F(ErrorStateTest, RestoreLeavesPushStackAndOsError) {
  SetError(kRecordNotFound);
  PushErrors();
  SetError(kDuplicateKey);
  SavedErrorState saved;
  SaveErrorState(&saved);
  // Gives the saved copy a last-error value of its own. Restoring puts 77 into the error state
  // only; it would reach the operating system's value through a PopErrors that finds nothing
  // pushed.
  saved.osError = 77;

  SetError(kFileSystemError);
  platform::SetLastOsError(platform::kOsPathNotFound);
  RestoreErrorState(saved);
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  EXPECT_EQ(platform::GetLastOsError(), platform::kOsPathNotFound);

  // The copy pushed before the restore is still on the stack and replaces the restored state.
  PopErrors();
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
}

TEST_F(ErrorStateTest, DefaultSavedStateRestoresEmptyState) {
  SetError(kDuplicateKey);
  SetFileError("a", "b");
  RestoreErrorState(SavedErrorState());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(ErrorText(), "");
  EXPECT_EQ(FileErrorCode(), "");
  EXPECT_EQ(FileErrorText(), "");
}

// Clearing an empty state writes nothing, so every way of changing the
// state must leave the next ClearError something to clear: after each one,
// ClearError gives back exactly the empty state.
TEST_F(ErrorStateTest, ClearErrorEmptiesTheStateAfterEveryKindOfChange) {
  // A state with all its fields set, reused below as the source for the restore and pop cases.
  SavedErrorState filled;
  SetError(kDuplicateKey);
  SetFileError("7", "full");
  SetErrorFile(FakeFile(1));
  SaveErrorState(&filled);
  ClearError();
  // Each entry must leave a state that differs from the empty one. For PushErrors the only change
  // to the current state is the captured last-error value, which is why 9 is set first.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"SetError", [] { SetError(kRecordNotFound); }},
      {"SetError(0)", [] { platform::SetLastOsError(5); SetError(kNoError); }},
      {"SetFileError", [] { SetFileError("1", std::nullopt); }},
      {"SetFileError with text", [] { SetFileError(std::nullopt, "text"); }},
      {"SetErrorFile", [] { SetErrorFile(FakeFile(0)); }},
      {"PushErrors", [] { platform::SetLastOsError(9); PushErrors(); }},
      {"PopErrors", [&] {
         RestoreErrorState(filled);
         PushErrors();
         // Clearing marks the state as known to be empty. The pop that follows must withdraw that
         // mark when it brings the filled copy back, or the next ClearError would return early and
         // leave the old texts in place.
         ClearError();
         PopErrors();
       }},
      {"AppendToError", [] { AppendToError("more"); }},
      {"RestoreErrorState", [&] { RestoreErrorState(filled); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    ClearError();
    change();
    // Proves that the change had an effect; otherwise the checks after ClearError would hold
    // without anything having been cleared.
    EXPECT_FALSE(SameSavedState(CurrentSavedState(), SavedErrorState()));
    ClearError();
    EXPECT_TRUE(SameSavedState(CurrentSavedState(), SavedErrorState()));
    ClearError();  // twice in a row: still empty
    EXPECT_TRUE(SameSavedState(CurrentSavedState(), SavedErrorState()));
  }
  PopErrors();  // the copy PushErrors left on the stack
}

// --- The operating system's last-error value -----------------------------------------

TEST_F(ErrorStateTest, OnlyPopErrorsChangesOsError) {
  char buffer[64];
  SavedErrorState saved;
  // The operations run in this order on one shared state, so SaveErrorState fills the value that
  // RestoreErrorState then copies back.
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"SetError", [] { SetError(kRecordNotFound); }},
      {"SetError(0)", [] { SetError(kNoError); }},
      {"SetFileError", [] { SetFileError("1", std::nullopt); }},
      {"SetErrorFile", [] { SetErrorFile(FakeFile(0)); }},
      {"ErrorCode", [] { ErrorCode(); }},
      {"ErrorText", [] { ErrorText(); }},
      {"ErrorText(buffer)", [&] { ErrorText(buffer, sizeof(buffer)); }},
      {"FileErrorCode", [] { FileErrorCode(); }},
      {"FileErrorText", [] { FileErrorText(); }},
      {"ErrorFile", [] { ErrorFile(); }},
      {"PushErrors", [] { PushErrors(); }},
      {"AppendToError", [] { AppendToError("more"); }},
      {"ErrorMessage", [] { ErrorMessage(kDuplicateKey); }},
      {"SaveErrorState", [&] { SaveErrorState(&saved); }},
      {"RestoreErrorState", [&] { RestoreErrorState(saved); }},
      {"ClearError", [] { ClearError(); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    // Set anew for each operation, so that a changed value is reported under the name of the
    // operation that caused it.
    platform::SetLastOsError(1234);
    operation();
    EXPECT_EQ(platform::GetLastOsError(), 1234u);
  }
  // Removes the copy pushed by the PushErrors entry, since the stack outlives the test.
  PopErrors();
}

// --- Threads ----------------------------------------------------------------------------

TEST_F(ErrorStateTest, ThreadsNeverSeeEachOthersErrors) {
  SetError(kFileNotOpen);
  // The first latch holds both workers until each has posted and pushed, so both states exist at
  // once when they pop. The second keeps either thread from ending, and releasing its state,
  // before the other has checked.
  std::latch posted(2);
  std::latch checked(2);
  auto worker = [&](int32_t code, const char* file_code) {
    SetError(code);
    SetFileError(file_code, std::nullopt);
    PushErrors();
    // Covers the worker's own code, so the value checked later has to come from this thread's push
    // stack.
    SetError(kFileSystemError);
    posted.arrive_and_wait();
    PopErrors();
    EXPECT_EQ(ErrorCode(), code);
    EXPECT_EQ(FileErrorCode(), file_code);
    checked.arrive_and_wait();
  };
  std::thread a(worker, kRecordNotFound, "A");
  std::thread b(worker, kDuplicateKey, "B");
  a.join();
  b.join();
  // The main thread's state was filled before the workers started and must show neither their
  // codes nor their file error texts.
  EXPECT_EQ(ErrorCode(), kFileNotOpen);
  EXPECT_EQ(FileErrorCode(), "");
}

// A per-thread object released at thread end, after the error state has been
// used, that still posts and reads errors in its destructor.
struct PostsAtThreadEnd {
  // Where the destructor reports what it read. The targets must outlive the thread, because they
  // are written while it is ending.
  int32_t* seen_after_post = nullptr;
  int32_t* seen_after_pop = nullptr;
  ~PostsAtThreadEnd() {
    // A null pointer means that the thread did not arm this object, so its destructor leaves the
    // error state alone.
    if (seen_after_post == nullptr) return;
    SetError(kFileSystemError);
    *seen_after_post = ErrorCode();
    // Takes the newest copy that the thread left on its stack, which shows that the stack is still
    // intact during thread end.
    PopErrors();
    *seen_after_pop = ErrorCode();
  }
};
thread_local PostsAtThreadEnd t_posts_at_thread_end;

TEST_F(ErrorStateTest, StateOutlivesOtherPerThreadDataAndIsReleasedWithStack) {
  int32_t after_post = 0;
  int32_t after_pop = 0;
  RunOnNewThread([&] {
    // The first use constructs the object before the error state exists. thread_local objects are
    // destroyed in reverse order of construction, so a state kept as such an object would already
    // be gone when this destructor runs. The state is released later, by the thread-specific-data
    // destructor.
    t_posts_at_thread_end.seen_after_post = &after_post;  // created first
    t_posts_at_thread_end.seen_after_pop = &after_pop;
    // Leaves copies with codes 1 to 1000. The destructor pops the one with 1000, and the remaining
    // 999 are released together with the state.
    for (int i = 1; i <= 1000; ++i) {
      SetError(i);
      PushErrors();  // left on the stack when the thread ends
    }
  });
  EXPECT_EQ(after_post, kFileSystemError);
  EXPECT_EQ(after_pop, 1000);
}

// --- RuntimeError -----------------------------------------------------------------------

struct HookReached {};

// What the recording functions below received. It is global because they are plain functions
// without a context argument. A code of -1 means that no handler stored one.
struct FatalRecord {
  std::string title;
  std::string text;
  int32_t code = -1;
  bool box_shown = false;
};
FatalRecord g_fatal;

// Stands in for the error box. Throwing leaves RuntimeError before it reaches the call that ends
// the program, so the test can go on and look at the record.
void RecordingBox(const char* title, const char* text) {
  g_fatal.title = title;
  g_fatal.text = text;
  g_fatal.box_shown = true;
  throw HookReached{};
}

// Takes the place of a host handler and leaves by an exception as well, but records the code,
// which the box never receives.
void RecordingHandler(int32_t code, const char* text) {
  g_fatal.code = code;
  g_fatal.text = text;
  throw HookReached{};
}

// Returns normally, so control goes on to the end of the program. Its output on stderr is what the
// death test matches.
void ReportingHandler(int32_t code, const char* text) {
  std::fprintf(stderr, "host handler got %d with %s\n", code, text);
}

TEST_F(ErrorStateTest, RuntimeErrorShowsTextInRuntimeErrorBox) {
  struct Case {
    int32_t code;
    std::optional<std::string> message;
    std::string expected;
  };
  // The separator appears only when a non-zero code comes with a non-empty message. Code 0 shows
  // the message alone, or an empty text when there is none.
  const Case cases[] = {
      {kRecordNotFound, "while reading", "Record Not Found : while reading"},
      {kRecordNotFound, std::nullopt, "Record Not Found"},
      {kRecordNotFound, "", "Record Not Found"},
      {kCallbackRefused, "refused", "Unknown Error Posted : 100 : refused"},
      {kNoError, "page 12 is damaged", "page 12 is damaged"},
      {kNoError, std::nullopt, ""},
  };
  platform::SetFatalMessageHook(&RecordingBox);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Clears the record, so that the checks cannot pass on values from the previous case.
    g_fatal = FatalRecord();
    EXPECT_THROW(RuntimeError(c.code, c.message), HookReached);
    EXPECT_TRUE(g_fatal.box_shown);
    EXPECT_EQ(g_fatal.title, "Runtime error");
    EXPECT_EQ(g_fatal.text, c.expected);
  }
}

TEST_F(ErrorStateTest, RuntimeErrorPostsNonZeroCodeOnly) {
  platform::SetFatalMessageHook(&RecordingBox);
  EXPECT_THROW(RuntimeError(kInvalidDataFile, "x"), HookReached);
  EXPECT_EQ(ErrorCode(), kInvalidDataFile);

  // Code 0 skips SetError, so the code posted by the first call has to remain.
  EXPECT_THROW(RuntimeError(kNoError, "y"), HookReached);
  EXPECT_EQ(ErrorCode(), kInvalidDataFile);
}

TEST_F(ErrorStateTest, RuntimeErrorGoesToHostHandlerInsteadOfBox) {
  // Both are installed on purpose: the handler is asked first, and the box is used only when there
  // is no handler.
  platform::SetFatalMessageHook(&RecordingBox);
  platform::SetRuntimeErrorHandler(&RecordingHandler);
  g_fatal = FatalRecord();
  EXPECT_THROW(RuntimeError(kDuplicateKey, "STA:STATEKEY"), HookReached);
  EXPECT_EQ(g_fatal.code, kDuplicateKey);
  EXPECT_EQ(g_fatal.text, "Creates Duplicate Key : STA:STATEKEY");
  EXPECT_FALSE(g_fatal.box_shown);
}

using ErrorStateDeathTest = ErrorStateTest;

TEST_F(ErrorStateDeathTest, RuntimeErrorEndsProgramWithExitCode2) {
  // This style runs the test binary again for the child process instead of continuing in a plain
  // fork, which matters because this program starts threads. GoogleTest restores its flags after
  // each test, so every death test sets it again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RuntimeError(kRecordNotFound, "while reading STATES"),
              ::testing::ExitedWithCode(2),
              "Runtime error: Record Not Found : while reading STATES");
}

TEST_F(ErrorStateDeathTest, RuntimeErrorEndsProgramAfterHostHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handler is installed inside the statement, so it exists only in the child process. Exit
  // code 2 shows that a handler which returns does not keep the program alive.
  EXPECT_EXIT(
      {
        platform::SetRuntimeErrorHandler(&ReportingHandler);
        RuntimeError(kFileNotOpen, std::nullopt);
      },
      ::testing::ExitedWithCode(2), "host handler got 37 with File Not Open");
}

TEST_F(ErrorStateDeathTest, RuntimeErrorOnAnotherThreadEndsProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's main thread is waiting in join at this point, so the exit code shows that the
  // fatal error ends the whole process and not just the thread that raised it.
  EXPECT_EXIT(RunOnNewThread([] { RuntimeError(kNoError, "from a routine"); }),
              ::testing::ExitedWithCode(2), "Runtime error: from a routine");
}

}  // namespace
}  // namespace kv::filesvc
