// Sharing one Velmarix file between real processes: readers beside a writer,
// writers racing on a unique key, record holds, table locks, WATCH, and a
// process killed while holding locks. Every process is a velmarix_peer
// (velmarix_peer.cpp) on the STATES table of one deny-none file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/testing/peer/peer_process.h"
#include "engine/store/physical_file.h"
#include "engine/check/table_checker.h"
#include "platform/test_fixtures.h"

namespace kv::engine {
namespace {

using test_support::PeerProcess;

constexpr const char* kReadWrite = "open 66";  // read/write, deny none
constexpr const char* kReadOnly = "open 64";   // read only, deny none
// A wait that ends in time unless something waits for a lock that is never
// given up: generous for a loaded machine, far below "forever".
constexpr int kLivenessMs = 8000;
// How long a busy reader reads: longer than any writer beside it may need.
constexpr int kBusyReadMs = kLivenessMs + 2000;

std::string CodeOf(int n) {
  return {static_cast<char>('A' + (n / 26) % 26), static_cast<char>('A' + n % 26)};
}

// The codes of the numbers from `from` to `to` - 1, joined as "list" answers.
std::string Codes(int from, int to) {
  std::string joined;
  for (int i = from; i < to; ++i) joined += (joined.empty() ? "" : ",") + CodeOf(i);
  return joined;
}

std::vector<int> Numbers(const std::string& answer) {
  std::istringstream in(answer);
  std::vector<int> out;
  for (int n = 0; in >> n;) out.push_back(n);
  return out;
}

class SharingProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    PeerProcess& first = Peer();
    ASSERT_EQ(first.Call("create"), "0");
  }

  void TearDown() override {
    for (auto& peer : peers_) {
      if (!peer->running()) continue;  // killed on purpose
      EXPECT_EQ(peer->Exit(), 0) << "a peer did not end cleanly";
    }
    TransactionalFile file;
    ASSERT_EQ(file.Open(dir_.Join("STATES.VMX"), kShareDenyNone, ""), 0);
    // What `vmx check` checks: pages, tree, tables, keys and memos.
    const FileCheckReport report = CheckFile(file);
    std::string problems;
    for (const std::string& p : report.problems) problems += p + "\n";
    EXPECT_TRUE(report.ok()) << problems;
  }

  // A new peer on the test's directory ("process": its file without THREAD).
  PeerProcess& Peer(const std::string& option = "") {
    peers_.push_back(std::make_unique<PeerProcess>());
    EXPECT_TRUE(peers_.back()->Start(KV_PEER_PROGRAM, dir_.path(), option));
    return *peers_.back();
  }

  // A peer with the file open read/write.
  PeerProcess& Writer() {
    PeerProcess& peer = Peer();
    EXPECT_EQ(peer.Call(kReadWrite), "0");
    return peer;
  }

  // Seconds `call` took.
  template <typename Call>
  static double Seconds(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  platform::test_support::ScratchDir dir_;
  std::vector<std::unique_ptr<PeerProcess>> peers_;
};

TEST_F(SharingProcessTest, ReadersRunBesideAWriterAndSeeEveryCommitWhole) {
  PeerProcess& writer = Writer();
  ASSERT_EQ(writer.Call("add AA"), "0");
  PeerProcess& reader1 = Peer();
  PeerProcess& reader2 = Peer();
  ASSERT_EQ(reader1.Call(kReadOnly), "0");
  ASSERT_EQ(reader2.Call(kReadOnly), "0");
  // Two processes reading at once both succeed.
  EXPECT_EQ(reader1.Call("count"), "0 1");
  EXPECT_EQ(reader2.Call("count"), "0 1");

  reader1.Send("scan 150");
  reader2.Send("scan 150");
  writer.Send("addall 1 300");
  EXPECT_EQ(writer.Receive(PeerProcess::kAnswerTimeoutMs).value_or("none"), "299 0 0");
  for (PeerProcess* reader : {&reader1, &reader2}) {
    const std::string scan = reader->Receive(PeerProcess::kAnswerTimeoutMs).value_or("none");
    ASSERT_EQ(scan.substr(0, 2), "0 ") << scan;
    const int last = std::stoi(scan.substr(2));
    EXPECT_GE(last, 1);
    EXPECT_LE(last, 300);
  }
  // After the commits the readers' caches are stale; they see every record.
  EXPECT_EQ(reader1.Call("count"), "0 300");
  EXPECT_EQ(reader2.Call("list"), "0 " + Codes(0, 300));
}

TEST_F(SharingProcessTest, WritersAddingOneUniqueKeyTogetherStoreEachRecordOnce) {
  std::vector<PeerProcess*> writers;
  for (int i = 0; i < 4; ++i) writers.push_back(&Writer());
  // All four add the same 250 codes, starting at different places.
  for (size_t i = 0; i < writers.size(); ++i) {
    const int start = static_cast<int>(i) * 60;
    writers[i]->Send("addall " + std::to_string(start) + " 250");
  }
  for (size_t i = 0; i < writers.size(); ++i) {
    const int start = static_cast<int>(i) * 60;
    writers[i]->Send("addall 0 " + std::to_string(start));
  }
  int added = 0;
  int duplicates = 0;
  for (PeerProcess* writer : writers) {
    for (int round = 0; round < 2; ++round) {
      const std::vector<int> counts =
          Numbers(writer->Receive(PeerProcess::kAnswerTimeoutMs).value_or(""));
      ASSERT_EQ(counts.size(), 3u);
      added += counts[0];
      duplicates += counts[1];
      EXPECT_EQ(counts[2], 0) << "an ADD failed with another error than 40";
    }
  }
  EXPECT_EQ(added, 250);
  EXPECT_EQ(duplicates, 3 * 250);
  EXPECT_EQ(writers[0]->Call("list"), "0 " + Codes(0, 250));
  EXPECT_EQ(writers[3]->Call("count"), "0 250");
}

TEST_F(SharingProcessTest, AHeldRecordIsRefusedToOthersUntilReleased) {
  PeerProcess& holder = Writer();
  ASSERT_EQ(holder.Call("add AA"), "0");
  ASSERT_EQ(holder.Call("hold"), "0");
  ASSERT_EQ(holder.Call("get AA"), "0");

  PeerProcess& other = Writer();
  ASSERT_EQ(other.Call("holdsec 2"), "0");
  std::string answer;
  const double waited = Seconds([&] { answer = other.Call("get AA"); });
  EXPECT_EQ(answer, "43");
  EXPECT_GE(waited, 1.9);
  // Without a hold the record reads, but it cannot be changed or deleted.
  PeerProcess& third = Writer();
  ASSERT_EQ(third.Call("get AA"), "0");
  EXPECT_EQ(third.Call("put AB"), "5");
  EXPECT_EQ(third.Call("delete"), "33");
  EXPECT_EQ(third.Call("list"), "0 AA");

  ASSERT_EQ(holder.Call("release"), "0");
  ASSERT_EQ(other.Call("holdsec 2"), "0");
  EXPECT_EQ(other.Call("get AA"), "0");
  // Now the other process holds it, and a PUT there ends its hold.
  ASSERT_EQ(holder.Call("holdsec 0"), "0");
  EXPECT_EQ(holder.Call("get AA"), "43");
  EXPECT_EQ(other.Call("put AB"), "0");
  ASSERT_EQ(holder.Call("hold"), "0");
  EXPECT_EQ(holder.Call("get AB"), "0");
}

TEST_F(SharingProcessTest, HoldWithoutALimitWaitsForTheRelease) {
  PeerProcess& holder = Writer();
  ASSERT_EQ(holder.Call("add AA"), "0");
  ASSERT_EQ(holder.Call("hold"), "0");
  ASSERT_EQ(holder.Call("get AA"), "0");
  PeerProcess& waiter = Writer();
  ASSERT_EQ(waiter.Call("hold"), "0");
  waiter.Send("get AA");
  EXPECT_EQ(waiter.Receive(700), std::nullopt) << "the read did not wait";
  ASSERT_EQ(holder.Call("release"), "0");
  EXPECT_EQ(waiter.Receive(PeerProcess::kAnswerTimeoutMs).value_or("none"), "0");
}

TEST_F(SharingProcessTest, LockSecondsAgainstALockedTableFailsWith32AndLockWaits) {
  PeerProcess& owner = Writer();
  ASSERT_EQ(owner.Call("add AA"), "0");
  ASSERT_EQ(owner.Call("lock"), "0");

  PeerProcess& other = Writer();
  std::string answer;
  const double waited = Seconds([&] { answer = other.Call("locksec 3"); });
  EXPECT_EQ(answer, "32");
  EXPECT_GE(waited, 2.9);

  other.Send("lock");
  EXPECT_EQ(other.Receive(700), std::nullopt) << "LOCKfile did not wait";
  ASSERT_EQ(owner.Call("unlock"), "0");
  EXPECT_EQ(other.Receive(PeerProcess::kAnswerTimeoutMs).value_or("none"), "0");
  // The lock moved: now the first process is the one refused.
  EXPECT_EQ(owner.Call("locksec 0"), "32");
  ASSERT_EQ(other.Call("unlock"), "0");
  EXPECT_EQ(owner.Call("locksec 0"), "0");
}

TEST_F(SharingProcessTest, PutOfAWatchedRecordChangedByAnotherProcessGives89) {
  PeerProcess& first = Writer();
  PeerProcess& second = Writer();
  ASSERT_EQ(first.Call("add AA"), "0");
  ASSERT_EQ(first.Call("watch"), "0");
  ASSERT_EQ(first.Call("get AA"), "0");
  ASSERT_EQ(second.Call("get AA"), "0");
  ASSERT_EQ(second.Call("put AB"), "0");
  EXPECT_EQ(first.Call("put AC"), "89");
  EXPECT_EQ(first.Call("list"), "0 AB");
  // Read again under WATCH, the change goes through.
  ASSERT_EQ(first.Call("watch"), "0");
  ASSERT_EQ(first.Call("get AB"), "0");
  EXPECT_EQ(first.Call("put AC"), "0");
  EXPECT_EQ(second.Call("list"), "0 AC");
  // Without WATCH the last writer wins.
  ASSERT_EQ(first.Call("get AC"), "0");
  ASSERT_EQ(second.Call("get AC"), "0");
  ASSERT_EQ(second.Call("put AD"), "0");
  EXPECT_EQ(first.Call("put AE"), "0");
  EXPECT_EQ(second.Call("list"), "0 AE");
}

TEST_F(SharingProcessTest, AProcessKilledHoldingLocksLeavesNothingHeld) {
  PeerProcess& victim = Writer();
  ASSERT_EQ(victim.Call("add AA"), "0");
  ASSERT_EQ(victim.Call("lock"), "0");
  ASSERT_EQ(victim.Call("hold"), "0");
  ASSERT_EQ(victim.Call("get AA"), "0");
  PeerProcess& other = Writer();
  ASSERT_EQ(other.Call("locksec 0"), "32");
  ASSERT_EQ(other.Call("holdsec 0"), "0");
  ASSERT_EQ(other.Call("get AA"), "43");
  victim.Kill();
  EXPECT_EQ(other.Call("locksec 0"), "0");
  ASSERT_EQ(other.Call("holdsec 0"), "0");
  EXPECT_EQ(other.Call("get AA"), "0");
  EXPECT_EQ(other.Call("put AB"), "0");
  EXPECT_EQ(other.Call("list"), "0 AB");
}

// A program that ends normally without closing its file still has its
// changes stored: the process's files are closed, and so committed, at its end.
TEST_F(SharingProcessTest, ChangesStreamedBeforeANormalExitWithoutCloseAreKept) {
  PeerProcess& writer = Peer("process");
  ASSERT_EQ(writer.Call(kReadWrite), "0");
  ASSERT_EQ(writer.Call("stream"), "0");
  for (const char* code : {"add AA", "add AB", "add AC"}) ASSERT_EQ(writer.Call(code), "0");
  ASSERT_EQ(writer.WaitForEndAfter("quit"), 0);
  PeerProcess& reader = Writer();
  EXPECT_EQ(reader.Call("list"), "0 AA,AB,AC");
  EXPECT_EQ(reader.Call("count"), "0 3");
}

// Every read starts by letting go of the record held so far, also a read that
// finds nothing, and a read that finds nothing uses up the HOLD asked for it.
TEST_F(SharingProcessTest, AReadThatFindsNothingEndsTheHoldAndUsesUpTheRequest) {
  struct Case {
    const char* what;
    std::vector<const char*> holder;  // run after "add AA", each answering as given
    std::vector<const char*> answers;
  };
  const Case cases[] = {
      {"a held record, then a read by key that fails",
       {"hold", "get AA", "get ZZ"}, {"0", "0", "35"}},
      {"HOLD armed, then NEXT past the end, then a plain read",
       {"setkey", "next", "hold", "next", "get AA"}, {"0", "0", "0", "33", "0"}},
      {"HOLD armed, then a read by key that fails, then a plain read",
       {"hold", "get ZZ", "get AA"}, {"0", "35", "0"}},
      {"HOLD armed, then a read by number that fails, then a plain read",
       {"hold", "getptr 999", "get AA"}, {"0", "35", "0"}},
  };
  PeerProcess& holder = Writer();
  PeerProcess& other = Writer();
  ASSERT_EQ(holder.Call("add AA"), "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.holder.size(); ++i) {
      ASSERT_EQ(holder.Call(c.holder[i]), c.answers[i]) << c.holder[i];
    }
    ASSERT_EQ(other.Call("holdsec 0"), "0");
    EXPECT_EQ(other.Call("get AA"), "0") << "the record is still held";
    ASSERT_EQ(other.Call("release"), "0");
    ASSERT_EQ(holder.Call("release"), "0");
  }
}

// A reader may keep its reader slot from one operation to the next, but only
// while no commit can run: each read here comes after another process's
// commit finished, and must see it, and the commit must not wait on the
// reader that sits idle between two reads.
TEST_F(SharingProcessTest, AReaderSeesEveryCommitThatFinishedBeforeItsRead) {
  PeerProcess& writer = Writer();
  PeerProcess& reader = Peer();
  ASSERT_EQ(reader.Call(kReadOnly), "0");
  for (int i = 0; i < 120; ++i) {
    SCOPED_TRACE(CodeOf(i));
    ASSERT_EQ(reader.Call("get " + CodeOf(i)), "35") << "found before it was added";
    writer.Send("add " + CodeOf(i));
    ASSERT_EQ(writer.Receive(kLivenessMs).value_or("no answer in time"), "0");
    ASSERT_EQ(reader.Call("get " + CodeOf(i)), "0");
    if (i % 20 == 0) {
      ASSERT_EQ(reader.Call("count"), "0 " + std::to_string(i + 1));
    }
  }
  EXPECT_EQ(reader.Call("list"), "0 " + Codes(0, 120));
}

// A reader that stops after any kind of reading operation gives up its slot
// soon: a writer of another process then commits at once.
TEST_F(SharingProcessTest, AnIdleReaderDoesNotHoldUpAnotherProcesssCommit) {
  struct Case {
    const char* what;
    std::vector<const char*> reads;  // each answers "0"
  };
  const Case cases[] = {
      {"a read by key", {"get AA"}},
      {"a step of a scan", {"setkey", "next"}},
      {"a count", {"count"}},
  };
  PeerProcess& writer = Writer();
  ASSERT_EQ(writer.Call("add AA"), "0");
  PeerProcess& reader = Peer();
  ASSERT_EQ(reader.Call(kReadOnly), "0");
  int added = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 5; ++round) {
      for (const char* read : c.reads) {
        const std::string answer = reader.Call(read);
        ASSERT_TRUE(answer == "0" || answer.substr(0, 2) == "0 ") << read << ": " << answer;
      }
      writer.Send("add " + CodeOf(added++));
      ASSERT_EQ(writer.Receive(kLivenessMs).value_or("no answer in time"), "0");
    }
  }
  EXPECT_EQ(reader.Call("count"), "0 " + std::to_string(added));
}

// Writers of both kinds that share a file with readers: deny none (the writer
// byte is its operation lock) and deny write (no operation lock).
struct WriterKind {
  const char* name;
  const char* open;
};

class WriterBesideABusyReaderTest : public SharingProcessTest,
                                    public ::testing::WithParamInterface<WriterKind> {};

// A reader that reads in a tight loop leaves a writer of another process the
// commit lock: forty commits finish while the reader is still reading. The
// bound is liveness, not speed; the longest commit wait is printed.
TEST_P(WriterBesideABusyReaderTest, CommitsWhileAnotherProcessReadsInATightLoop) {
  PeerProcess& setup = Writer();
  ASSERT_EQ(setup.Call("add AA"), "0");
  ASSERT_EQ(setup.Call("close"), "0");
  PeerProcess& reader = Peer();
  ASSERT_EQ(reader.Call(kReadOnly), "0");
  PeerProcess& writer = Peer();
  ASSERT_EQ(writer.Call(GetParam().open), "0");
  ASSERT_EQ(reader.Call("get AA"), "0");
  reader.Send("readfor " + std::to_string(kBusyReadMs) + " AA");
  usleep(50 * 1000);  // the reader is in its loop
  writer.Send("addtimed 1 41");
  const std::optional<std::string> added = writer.Receive(kLivenessMs);
  ASSERT_TRUE(added.has_value()) << "the writer did not commit while the reader read";
  const std::vector<int> counts = Numbers(*added);
  ASSERT_EQ(counts.size(), 3u) << *added;
  EXPECT_EQ(counts[0], 40);
  EXPECT_EQ(counts[1], 0);
  std::printf("longest ADD beside the busy reader: %d ms\n", counts[2]);
  const std::string reads = reader.Receive(kBusyReadMs + kLivenessMs).value_or("no answer");
  ASSERT_EQ(reads.substr(0, 2), "0 ") << reads;
  EXPECT_GT(std::stol(reads.substr(2)), 0);
  EXPECT_EQ(reader.Call("count"), "0 41");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriterBesideABusyReaderTest,
                         ::testing::Values(WriterKind{"DenyNone", "open 66"},
                                           WriterKind{"DenyWrite", "open 34"}),
                         [](const ::testing::TestParamInfo<WriterKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kv::engine
