#include "framework/file_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "filesvc/errors/error_codes.h"
#include "framework/file_handler_test_support.h"
#include "framework/usage_tracker.h"
#include "filesvc/operations/thread_files.h"
#include "platform/file.h"
#include "platform/thread_start.h"

namespace kv::framework {
namespace {

using test_support::HandlerTest;
using test_support::TextOf;

using FileHandlerTest = HandlerTest;

TEST_F(FileHandlerTest, LazyOpenCountsOnlyAndTheFirstInsertKeepsTheCallersBuffer) {
  auto h = StatesHandler();
  uint8_t insert = 99;
  const auto t = RunScripted("", [&] {
    EXPECT_EQ(h->Open(), 0);
    EXPECT_EQ(h->OpenCount(), 1);
    EXPECT_EQ(h->USED, 0);
    EXPECT_FALSE(Exists("STATES.VMX"));  // nothing touched the disk
    SetState("AK");
    insert = h->Insert();
    EXPECT_EQ(State(), "AK");
    EXPECT_EQ(h->USED, 1);
    EXPECT_EQ(h->OpenCount(), 1);
    EXPECT_EQ(CountRecords(states_->file()), 1);
    EXPECT_EQ(h->Close(), 0);
    EXPECT_EQ(h->OpenCount(), 0);
    EXPECT_EQ(h->USED, 0);
  });
  EXPECT_EQ(insert, 0);
  EXPECT_TRUE(Exists("STATES.VMX"));  // created when the open found it missing
  EXPECT_TRUE(Captions(t).empty());
  h->Kill();
}

TEST_F(FileHandlerTest, AHandlerUsedWithoutOpenOpensOnFirstUseAndStaysCountedOnce) {
  auto h = StatesHandler();
  RunScripted("", [&] {
    SetState("TX");
    EXPECT_EQ(h->Insert(), 0);
    EXPECT_EQ(h->OpenCount(), 1);
    EXPECT_EQ(h->USED, 1);
    SetState("NM");
    EXPECT_EQ(h->Insert(), 0);
    EXPECT_EQ(h->OpenCount(), 1);
  });
  h->Kill();  // closes what the first use opened
  EXPECT_EQ(h->OpenCount(), 0);
  EXPECT_EQ(h->KILLED, 1);
  EXPECT_EQ(h->INITIALIZED, 0);
  h->Kill();  // a second Kill does nothing
  h->Destroy();
  EXPECT_EQ(h->KILLED, 1);
}

TEST_F(FileHandlerTest, AMissingFileWithoutCreateIsAFileAccessError) {
  auto h = StatesHandler();
  h->create_after_init = 0;
  uint8_t level = 0;
  const auto t = RunScripted("", [&] {
    EXPECT_EQ(h->Open(), 0);
    SetState("AK");
    level = h->Insert();
  });
  EXPECT_EQ(level, kLevelFatal);
  EXPECT_EQ(h->LASTERROR, kErrFileAccess);
  EXPECT_EQ(Captions(t), std::vector<std::string>{"File Access Error"});
  EXPECT_EQ(reporter_->halts, 1);
  EXPECT_FALSE(Exists("STATES.VMX"));
  EXPECT_EQ(h->USED, 0);
  h->Kill();
}

// A file that is not lazily opened is opened by Open itself: Open reports a
// failure, AttemptOpen only returns it; either way the count stays.
TEST_F(FileHandlerTest, AnEagerOpenOpensAtOnceAndAFailedOneIsNotCounted) {
  struct Case {
    bool quiet;
    uint8_t create;
    uint8_t level;
    std::vector<std::string> captions;
    bool exists;
  };
  const Case cases[] = {
      {false, 1, 0, {}, true},
      {false, 0, kLevelFatal, {"File Access Error"}, false},
      {true, 0, kLevelNotify, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quiet) + " " + std::to_string(c.create));
    std::remove(dir_.Join("STATES.VMX").c_str());
    auto h = StatesHandler();
    uint8_t level = 99;
    const auto t = RunScripted("", [&] {
      ASSERT_EQ(h->Use(kUseUntracked), 0);  // initialised (and lazily opened) once
      h->Close();
      h->LAZYOPEN = 0;
      h->CREATE = c.create;
      std::remove(dir_.Join("STATES.VMX").c_str());
      level = c.quiet ? h->AttemptOpen() : h->Open();
    });
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(Captions(t), c.captions);
    EXPECT_EQ(Exists("STATES.VMX"), c.exists);
    EXPECT_EQ(h->OpenCount(), c.level == 0 ? 1 : 0);
    EXPECT_EQ(h->USED, c.level == 0 ? 1 : 0);
    h->Kill();
  }
}

// The first use of a file that cannot be created: the open reports "File
// Creation Error", and the use that needed the file then finds it unopened
// ("File Usage Error"). Both are fatal; the program's reporter ends the
// program at the first.
TEST_F(FileHandlerTest, AFileThatCannotBeCreatedIsAFileCreationError) {
  states_->file().attributes &= static_cast<uint8_t>(~filesvc::kFileCreate);
  auto h = StatesHandler();
  uint8_t level = 0;
  const auto t = RunScripted("", [&] {
    SetState("AK");
    level = h->Insert();
  });
  EXPECT_EQ(level, kLevelFatal);
  EXPECT_EQ(Captions(t), (std::vector<std::string>{"File Creation Error", "File Usage Error"}));
  EXPECT_EQ(reporter_->halts, 2);
  EXPECT_EQ(h->OpenCount(), 0);
  EXPECT_FALSE(Exists("STATES.VMX"));
  h->Kill();
}

// The map lists a handler from its Init; the clean-up of a used handler
// takes it out, and so does the end of a handler that was never used.
TEST_F(FileHandlerTest, TheThreadsTrackerMapsEachHandlerFromInitToItsEnd) {
  UsageTracker& tracker = UsageTracker::ForThread();
  const size_t before = tracker.FILEMAPPING.size();
  auto listed = [&](const FileHandler* h) {
    return std::any_of(tracker.FILEMAPPING.begin(), tracker.FILEMAPPING.end(),
                       [&](const UsageTracker::FileMapping& m) { return m.FILEMANAGER == h; });
  };
  auto states = StatesHandler();
  auto people = PeopleHandler();
  EXPECT_EQ(tracker.FILEMAPPING.size(), before + 2);
  EXPECT_EQ(tracker.ERRS, reporter_.get());
  RunScripted("", [&] { ASSERT_EQ(states->Use(kUseRecord), 0); });
  states->Kill();
  EXPECT_FALSE(listed(states.get()));
  EXPECT_TRUE(listed(people.get()));
  const FileHandler* gone = people.get();
  people.reset();
  EXPECT_FALSE(listed(gone));
  EXPECT_EQ(tracker.FILEMAPPING.size(), before);
}

TEST_F(FileHandlerTest, CloseMoreOftenThanOpenLeavesTheCountAtZero) {
  auto h = StatesHandler();
  RunScripted("", [&] {
    EXPECT_EQ(h->Open(), 0);
    EXPECT_EQ(h->Close(), 0);
    EXPECT_EQ(h->Close(), 0);
    EXPECT_EQ(h->OpenCount(), 0);
    EXPECT_EQ(h->Open(), 0);
    EXPECT_EQ(h->OpenCount(), 1);
  });
  h->Kill();
}

// Another handle that denies writing: the read and write open is refused,
// the handler reports it and goes on read-only.
TEST_F(FileHandlerTest, RefusedWriteAccessIsReportedAndTheFileOpensReadOnly) {
  {
    auto creator = StatesHandler();
    RunScripted("", [&] {
      SetState("AK");
      EXPECT_EQ(creator->Insert(), 0);
    });
    creator->Kill();
  }
  auto blocker = platform::File::Open(dir_.Join("STATES.VMX"), platform::Access::kRead,
                                      platform::Share::kDenyWrite,
                                      platform::Disposition::kOpenExisting);
  ASSERT_NE(blocker, nullptr);
  auto h = StatesHandler();
  uint8_t level = 99;
  const auto t = RunScripted("", [&] {
    EXPECT_EQ(h->Open(), 0);
    SetState("AK");
    level = h->Fetch(*states_->key(filesvc::kStaStateKey));
  });
  EXPECT_EQ(level, 0);
  EXPECT_EQ(State(), "AK");
  EXPECT_EQ(h->USED, 1);
  EXPECT_EQ(h->OPENMODE, 0x40);  // read only from now on
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "Access Denied");
  EXPECT_NE(TextOf(boxes[0], "text").find("Could not get write access to"), std::string::npos);
  h->Kill();
}

TEST_F(FileHandlerTest, TwoRefusalsEndInAFileAccessErrorAfterAccessDenied) {
  {
    auto creator = StatesHandler();
    RunScripted("", [&] { EXPECT_EQ(creator->Open(), 0); SetState("AK"); creator->Insert(); });
    creator->Kill();
  }
  auto blocker = platform::File::Open(dir_.Join("STATES.VMX"), platform::Access::kRead,
                                      platform::Share::kDenyAll,
                                      platform::Disposition::kOpenExisting);
  ASSERT_NE(blocker, nullptr);
  auto h = StatesHandler();
  uint8_t level = 0;
  const auto t = RunScripted("", [&] {
    EXPECT_EQ(h->Open(), 0);
    level = h->Fetch(*states_->key(filesvc::kStaStateKey));
  });
  EXPECT_EQ(level, kLevelFatal);
  EXPECT_EQ(Captions(t), (std::vector<std::string>{"Access Denied", "File Access Error"}));
  EXPECT_EQ(h->OPENMODE, 0x40);
  EXPECT_EQ(h->USED, 0);
  h->Kill();
}

TEST_F(FileHandlerTest, ADuplicateStateIsReportedByItsKeyDescription) {
  auto h = StatesHandler();
  uint8_t reported = 0;
  uint8_t quiet = 0;
  const auto t = RunScripted("", [&] {
    SetState("AK");
    EXPECT_EQ(h->Insert(), 0);
    SetState("AK");
    reported = h->Insert();
    SetState("ak");  // the key ignores case
    quiet = h->AttemptInsert();
  });
  EXPECT_EQ(reported, kLevelNotify);
  EXPECT_EQ(quiet, kLevelNotify);
  EXPECT_EQ(h->LASTERROR, kErrDuplicateKey);
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 1u);  // the quiet twin shows nothing
  EXPECT_EQ(TextOf(boxes[0], "caption"), "Duplicate Key Error");
  EXPECT_EQ(TextOf(boxes[0], "text"),
            "Adding this record creates a duplicate entry for the key: by State");
  h->Kill();
}

TEST_F(FileHandlerTest, AutoNumberingStartsAtOneAndFollowsTheHighestNumberPresent) {
  auto h = PeopleHandler();
  std::vector<int32_t> ids;
  RunScripted("", [&] {
    SetPerson(777, "Ortega", "AK");  // whatever SYSID held before
    EXPECT_EQ(h->Insert(), 0);
    ids.push_back(PersonId());
    EXPECT_EQ(h->AutoNumberDone(), 0);
    SetPerson(0, "Brandt", "TX");
    EXPECT_EQ(h->Insert(), 0);
    ids.push_back(PersonId());
    // A record numbered 41 by someone else; the next one follows it.
    SetPerson(41, "Keller", "NM");
    filesvc::Add(people_->file());
    EXPECT_EQ(filesvc::ErrorCode(), 0);
    SetPerson(5, "Adams", "AK");
    EXPECT_EQ(h->Insert(), 0);
    ids.push_back(PersonId());
    EXPECT_EQ(h->AUTOINCDONE, 0);
    EXPECT_EQ(CountRecords(people_->file()), 4);
  });
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 42}));
  h->Kill();
}

// A two-component key numbered in its second component: each group of the
// first component counts on its own, and a group without records starts at
// 1 even when other groups have higher numbers.
TEST_F(FileHandlerTest, ATwoComponentKeyNumbersEachPrefixGroupFromOne) {
  filesvc::OwnedDeclaration& items =
      Declare("ITEMS", {{"ITM:GRP", 6, 0}, {"ITM:SEQ", 6, 0}, {"ITM:NAME", 18, 8}},
              {{"ITM:GRPKEY", 0, {1, 2}}});
  auto h = HandlerFor(items, {{0, "by Group", 2}});
  std::vector<std::pair<int32_t, int32_t>> numbered;
  const auto t = RunScripted("", [&] {
    for (int32_t group : {2, 2, 2, 7, 1, 5, 7}) {
      SetLong(items, 0, group);
      SetLong(items, 4, 99);  // whatever the buffer held
      SetString(items, 8, 8, "x");
      ASSERT_EQ(h->Insert(), 0);
      numbered.emplace_back(GetLong(items, 0), GetLong(items, 4));
    }
  });
  EXPECT_EQ(numbered, (std::vector<std::pair<int32_t, int32_t>>{
                          {2, 1}, {2, 2}, {2, 3}, {7, 1}, {1, 1}, {5, 1}, {7, 2}}));
  EXPECT_TRUE(Captions(t).empty());
  h->Kill();
}

TEST_F(FileHandlerTest, NextAtTheEndSetsAtEndAndTheNextReadClearsIt) {
  auto h = StatesHandler();
  RunScripted("", [&] {
    for (const char* s : {"AK", "TX"}) {
      SetState(s);
      ASSERT_EQ(h->Insert(), 0);
    }
    filesvc::SetKey(*states_->key(filesvc::kStaStateKey));
    EXPECT_EQ(h->Next(), 0);
    EXPECT_EQ(State(), "AK");
    EXPECT_EQ(h->Next(), 0);
    EXPECT_EQ(h->Next(), kLevelNotify);
    EXPECT_EQ(h->AtEnd(), 1);
    filesvc::SetKey(*states_->key(filesvc::kStaStateKey));
    EXPECT_EQ(h->Next(), 0);  // the next read clears it before reading
    EXPECT_EQ(h->AtEnd(), 0);
  });
  h->Kill();
}

TEST_F(FileHandlerTest, ImagesRestoreOrDiscardTheBuffer) {
  auto h = StatesHandler();
  RunScripted("", [&] {
    EXPECT_EQ(h->Use(kUseRecord), 0);
    SetState("AK");
    uint16_t first = h->SaveImage();
    uint16_t second = h->SaveImage();
    EXPECT_NE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(h->MatchesImage(first), 1);
    SetState("TX");
    EXPECT_EQ(h->MatchesImage(first), 0);
    h->RestoreImage(first, 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(State(), "AK");
    SetState("NM");
    h->RestoreImage(second, 0);  // discarded: the buffer stays
    EXPECT_EQ(State(), "NM");
    uint16_t none = 0;
    h->RestoreImage(none, 1);  // identifier 0: nothing
    EXPECT_EQ(State(), "NM");
    EXPECT_TRUE(h->BUFFERS->empty());
  });
  h->Kill();
}

// Procedure B, called from procedure A on the same thread, reads People
// while A holds a record: when B closes People, A's buffer and position are
// back, unless B declared use type 3.
TEST_F(FileHandlerTest, AnInnerProcedureGivesTheOuterOneItsRecordAndPositionBack) {
  auto h = PeopleHandler();
  std::vector<std::string> seen;
  RunScripted("", [&] {
    for (const char* name : {"Adams", "Brandt", "Cole", "Dunn"}) {
      SetPerson(0, name, "AK");
      ASSERT_EQ(h->Insert(), 0);
    }
    filesvc::KeyDeclaration& by_name = *people_->key(filesvc::kPeoNameKey);
    for (uint8_t inner_use : {kUseRecord, kUseVisible}) {
      reporter_->EnterProcedure("A");
      ASSERT_EQ(h->Open(), 0);
      filesvc::SetKey(by_name);
      ASSERT_EQ(h->Next(), 0);  // Adams
      ASSERT_EQ(h->Next(), 0);  // Brandt
      reporter_->EnterProcedure("B");
      ASSERT_EQ(h->Open(), 0);
      ASSERT_EQ(h->Use(inner_use), 0);
      filesvc::SetKey(by_name);
      for (int i = 0; i < 3; ++i) ASSERT_EQ(h->Next(), 0);
      EXPECT_EQ(Surname(), "Cole");
      ASSERT_EQ(h->Close(), 0);
      reporter_->LeaveProcedure();
      seen.push_back(Surname());
      ASSERT_EQ(h->Next(), 0);
      seen.push_back(Surname());
      ASSERT_EQ(h->Close(), 0);
      reporter_->LeaveProcedure();
    }
  });
  // Use type 2: Brandt is back and the sequence goes on with Cole. Use type
  // 3: B's record stays, and so does its position.
  EXPECT_EQ(seen, (std::vector<std::string>{"Brandt", "Cole", "Cole", "Dunn"}));
  h->Kill();
}

// Two threads, each with its own instance of STATES and its own handler,
// add records at the same time: each keeps its own buffer, and every record
// arrives.
TEST_F(FileHandlerTest, ThreadsWorkOnTheirOwnInstancesAndHandlers) {
  constexpr int kPerThread = 15;
  std::vector<std::string> problems[2];
  // The file exists before the threads start: two first uses of a missing
  // file race to create it, and the loser is told so (a creation error);
  // this test is about the threads' own instances, not that race.
  filesvc::Create(states_->file());
  ASSERT_EQ(filesvc::ErrorCode(), 0) << filesvc::ErrorText();
  RunScripted("", [&] {
    int32_t threads[2];
    for (int n = 0; n < 2; ++n) {
      threads[n] = platform::StartThread(
          [&, n] {
            filesvc::ThreadFile(states_->file());
            filesvc::OwnedDeclaration* mine = filesvc::FindThreadCopy(states_->file());
            test_support::DictionaryHandler h(*mine, *reporter_,
                                              {{filesvc::kStaStateKey, "by State", 0}});
            h.Init();
            for (int i = 0; i < kPerThread; ++i) {
              const char code[2] = {static_cast<char>('A' + n), static_cast<char>('A' + i)};
              std::memcpy(mine->record().data(), code, 2);
              if (h.Insert() != 0) problems[n].push_back("insert " + std::string(code, 2));
              if (std::memcmp(mine->record().data(), code, 2) != 0) {
                problems[n].push_back("buffer " + std::string(code, 2));
              }
            }
            h.Kill();
            filesvc::ReleaseThreadFiles();
          },
          64 * 1024);
      ASSERT_NE(threads[n], 0);
    }
    for (int32_t t : threads) EXPECT_TRUE(platform::WaitForThread(t));
    auto reader = StatesHandler();
    ASSERT_EQ(reader->Use(kUseRecord), 0);
    EXPECT_EQ(CountRecords(states_->file()), 2 * kPerThread);
    reader->Kill();
  });
  EXPECT_TRUE(problems[0].empty()) << problems[0].front();
  EXPECT_TRUE(problems[1].empty()) << problems[1].front();
}

}  // namespace
}  // namespace kv::framework
