// Crash tests of the two-phase commit: no commit is ever half-visible.
//
// Each workload runs its commits on a simulated disk that journals every
// write, set-end and flush. For every point of every commit (after each
// journal entry) the disks a power failure could leave there are rebuilt:
// the process-kill disk, the disk that lost everything unflushed, each disk
// that lost or tore one unflushed write, and 100 seeded random mixtures of
// lost, torn and reordered writes. Each is opened (which recovers it), must
// pass the integrity checker, and must hold exactly the state of the last
// completed commit or of the one in progress; once phase 1 has flushed the
// header that names its pending area, only the new state is allowed.
// A last test kills a real child process in the middle of a commit loop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>

#include "engine/testing/store_test_util.h"

namespace kv::engine {
namespace {

using testing::Contents;
using testing::Key;
using testing::KeyAt;
using testing::OpenOn;
using testing::Problems;
using testing::Rec;

using State = std::map<std::string, std::string>;

constexpr int kRandomDisksPerPoint = 100;

size_t total_disks_checked = 0;

// States are compared by the content digest of the integrity checker, which
// its own test shows to equal the digest of the records read through the tree.
struct CheckedCommit {
  size_t op_begin = 0;
  size_t op_end = 0;
  bool new_file = false;  // the first commit writes the empty header first
  uint64_t before = 0;
  uint64_t after = 0;
};

// Opens one crash disk, which recovers it, and checks it. Returns the digest
// of the state it holds, or nullopt after a failed expectation.
std::optional<uint64_t> RecoverAndCheck(const std::vector<uint8_t>& bytes, const std::string& label) {
  ++total_disks_checked;
  auto disk = SimulatedDisk::Create(bytes);
  int rc = -1;
  auto file = OpenOn(disk, testing::kReadWrite, &rc);
  EXPECT_EQ(rc, 0) << label;
  if (file == nullptr) return std::nullopt;
  const IntegrityReport report = CheckIntegrity(*file);
  EXPECT_TRUE(report.ok()) << label << "\n" << Problems(report);
  if (!report.ok()) return std::nullopt;
  const std::vector<uint8_t> recovered = disk->Image();
  const bool never_committed =
      recovered.empty() ||
      (recovered.size() == kHeaderBytes &&
       std::all_of(recovered.begin(), recovered.end(), [](uint8_t b) { return b == 0; }));
  if (!never_committed) {
    FileHeader header;
    EXPECT_GE(recovered.size(), kHeaderBytes) << label;
    if (recovered.size() < kHeaderBytes) return std::nullopt;
    EXPECT_TRUE(DecodeHeader(recovered.data(), &header)) << label;
    EXPECT_EQ(header.pendingStart, header.pendingEnd) << label << ": recovery left a pending area";
  }
  return report.content_digest;
}

class CrashHarness {
 public:
  explicit CrashHarness(std::vector<uint8_t> initial = {})
      : disk_(SimulatedDisk::Create(std::move(initial))), file_(OpenOn(disk_)) {
    state_ = Contents(*file_);
  }

  PhysicalFile* file() { return file_.get(); }
  SimulatedDisk* disk() { return disk_.get(); }
  const State& state() const { return state_; }
  const std::vector<CheckedCommit>& commits() const { return commits_; }

  // Applies a change and commits it; with `checked` its crash points are
  // examined by CheckCrashes.
  void Commit(const std::function<void(RecordTree&)>& change, bool checked = true) {
    RecordTree tree(file_.get());
    change(tree);
    const State after = Contents(*file_);
    const size_t begin = disk_->op_count();
    const bool new_file = disk_->Image().empty();
    ASSERT_EQ(file_->Commit(), 0);
    if (checked) {
      commits_.push_back({begin, disk_->op_count(), new_file, testing::DigestOf(state_),
                          testing::DigestOf(after)});
    }
    state_ = after;
  }

  // Every crash disk of every checked commit.
  void CheckCrashes(const std::string& workload) {
    for (size_t c = 0; c < commits_.size(); ++c) {
      const CheckedCommit& commit = commits_[c];
      int flushes = 0;
      for (size_t ops = commit.op_begin + 1; ops <= commit.op_end; ++ops) {
        if (disk_->op(ops - 1).kind == SimulatedDisk::OpKind::kFlush) ++flushes;
        // From phase 1's second flush on, the header names a complete area.
        const bool must_be_new = flushes >= (commit.new_file ? 3 : 2);
        const uint32_t seed = static_cast<uint32_t>(c * 7919 + ops);
        for (const SimulatedDisk::CrashImage& image :
             disk_->CrashImages(ops, seed, kRandomDisksPerPoint)) {
          const std::string label = workload + " commit " + std::to_string(c) + " op " +
                                    std::to_string(ops - commit.op_begin) + " " + image.label;
          const std::optional<uint64_t> got = RecoverAndCheck(image.bytes, label);
          ASSERT_TRUE(got.has_value()) << label;
          if (must_be_new) {
            ASSERT_TRUE(*got == commit.after) << label << ": not the new state";
          } else {
            ASSERT_TRUE(*got == commit.before || *got == commit.after) << label << ": a state never committed";
          }
        }
      }
    }
  }

 private:
  std::shared_ptr<SimulatedDisk> disk_;
  std::unique_ptr<PhysicalFile> file_;
  State state_;
  std::vector<CheckedCommit> commits_;
};

// Random letters: run-length compression cannot shrink them, so pages keep
// the size of their records.
std::string Letters(std::mt19937* rng, size_t length) {
  std::string s(length, ' ');
  for (char& c : s) c = static_cast<char>('a' + (*rng)() % 26);
  return s;
}

std::string Data(std::mt19937* rng, size_t max) { return Letters(rng, (*rng)() % (max + 1)); }

TEST(CrashTest, NewFilesFirstCommit) {
  CrashHarness h;
  h.Commit([](RecordTree& t) {
    for (int i = 0; i < 10; ++i) t.Insert(Rec(KeyAt(i), "first"));
  });
  h.CheckCrashes("first commit");
}

TEST(CrashTest, ManySmallInserts) {
  CrashHarness h;
  std::mt19937 rng(1);
  h.Commit([&](RecordTree& t) {
    for (int i = 0; i < 400; ++i) t.Insert(Rec(KeyAt(i * 10), Data(&rng, 60)));
  }, false);
  for (int c = 0; c < 6; ++c) {
    h.Commit([&](RecordTree& t) {
      for (int i = 0; i < 3; ++i) {
        const std::string key = KeyAt(static_cast<int>(rng() % 4000) * 10 + 1 + c);
        if (t.FindExact(Key(key)) == nullptr) t.Insert(Rec(key, Data(&rng, 60)));
      }
    });
  }
  h.CheckCrashes("small inserts");
}

// Keys of 200 bytes: an index page splits after 21 separators, so a few
// hundred records make three levels.
TEST(CrashTest, InsertsThatSplitTheRootAndGrowToThreeLevels) {
  CrashHarness h;
  std::mt19937 rng(2);
  int next = 0;
  auto insert = [&](int count) {
    return [&, count](RecordTree& t) {
      for (int i = 0; i < count; ++i, ++next) t.Insert(Rec(KeyAt(next) + std::string(193, '-'), Data(&rng, 10)));
    };
  };
  h.Commit(insert(15));
  h.Commit(insert(10));  // the root leaf splits
  EXPECT_EQ(CheckIntegrity(*h.file()).levels, 2);
  h.Commit(insert(150), false);
  h.Commit(insert(120));  // the root index page splits
  EXPECT_EQ(CheckIntegrity(*h.file()).levels, 3);
  h.CheckCrashes("root splits");
}

TEST(CrashTest, DeletesThatFreePagesAndShrinkSizeClasses) {
  CrashHarness h;
  std::mt19937 rng(3);
  h.Commit([&](RecordTree& t) {
    for (int i = 0; i < 360; ++i) t.Insert(Rec(KeyAt(i), Data(&rng, 150)));
  }, false);
  const uint64_t end_full = EndOfData(h.file()->header());
  for (int c = 0; c < 3; ++c) {
    h.Commit([&](RecordTree& t) {
      // A range of whole leaves, and every third record of another range.
      for (int i = c * 120; i < c * 120 + 80; ++i) {
        if (TreeRecord* r = t.FindExact(Key(KeyAt(i)))) t.Delete(r);
      }
      for (int i = c * 120 + 80; i < c * 120 + 120; i += 2) {
        if (TreeRecord* r = t.FindExact(Key(KeyAt(i)))) t.Delete(r);
      }
    });
  }
  EXPECT_LT(EndOfData(h.file()->header()), end_full * 3 / 4);
  h.CheckCrashes("deletes");
}

// Pages grow and shrink between size classes, so that regions move up
// (making room above a growing region) and down (compaction, taking room
// from below).
TEST(CrashTest, PagesThatMoveBetweenRegions) {
  CrashHarness h;
  std::mt19937 rng(4);
  h.Commit([&](RecordTree& t) {
    for (int i = 0; i < 250; ++i) t.Insert(Rec(KeyAt(i), Letters(&rng, i % 3 == 0 ? 200 : 20)));
  }, false);
  std::vector<FileHeader> layouts{h.file()->header()};
  std::vector<std::string> big;
  for (int c = 0; c < 4; ++c) {
    h.Commit([&](RecordTree& t) {
      if (c % 2 == 0) {
        // Large records in a few places: their pages climb several classes.
        for (int n = 0; n < 8; ++n) {
          big.push_back(KeyAt(static_cast<int>(rng() % 250)) + "+" + std::to_string(n));
          t.Insert(Rec(big.back(), Letters(&rng, 700 + rng() % 300)));
        }
      } else {
        for (const std::string& key : big) t.Delete(t.FindExact(Key(key)));
        big.clear();
        for (int i = 60 * c; i < 60 * c + 20; ++i) t.Delete(t.FindExact(Key(KeyAt(i))));
      }
    });
    layouts.push_back(h.file()->header());
  }
  bool moved_down = false, moved_up = false;
  for (size_t i = 1; i < layouts.size(); ++i) {
    for (int k = 2; k <= kSizeClasses; ++k) {
      const bool had_pages = layouts[i - 1].regionEnd[k] > layouts[i - 1].regionStart[k];
      moved_down = moved_down || (had_pages && layouts[i].regionStart[k] < layouts[i - 1].regionStart[k]);
      moved_up = moved_up || (had_pages && layouts[i].regionStart[k] > layouts[i - 1].regionStart[k]);
    }
  }
  EXPECT_TRUE(moved_down);
  EXPECT_TRUE(moved_up);
  h.CheckCrashes("region moves");
}

// A crash while a pending area is being applied is recovered from the start
// the next time: every crash disk of the recovery holds the new state.
TEST(CrashTest, CrashDuringRecovery) {
  CrashHarness h;
  std::mt19937 rng(5);
  h.Commit([&](RecordTree& t) {
    for (int i = 0; i < 400; ++i) t.Insert(Rec(KeyAt(i), Data(&rng, 80)));
  }, false);
  h.Commit([&](RecordTree& t) {
    for (int i = 0; i < 400; i += 2) t.Delete(t.FindExact(Key(KeyAt(i))));
    for (int i = 1000; i < 1100; ++i) t.Insert(Rec(KeyAt(i), Data(&rng, 80)));
  });
  const CheckedCommit& commit = h.commits().back();
  // The end of phase 1: the process-kill disk after its second flush.
  size_t ops = commit.op_begin;
  for (int flushes = 0; flushes < 2; ++ops) {
    if (h.disk()->op(ops).kind == SimulatedDisk::OpKind::kFlush) ++flushes;
  }
  const std::vector<uint8_t> pending = h.disk()->ImageAfter(ops);
  auto recovery = SimulatedDisk::Create(pending);
  {
    auto file = OpenOn(recovery, testing::kReadWrite);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(testing::DigestOf(Contents(*file)), commit.after);
  }
  ASSERT_GT(recovery->op_count(), 3u);
  for (size_t at = 1; at <= recovery->op_count(); ++at) {
    for (const SimulatedDisk::CrashImage& image : recovery->CrashImages(at, static_cast<uint32_t>(at), kRandomDisksPerPoint)) {
      const std::string label = "recovery op " + std::to_string(at) + " " + image.label;
      const std::optional<uint64_t> got = RecoverAndCheck(image.bytes, label);
      ASSERT_TRUE(got.has_value());
      ASSERT_TRUE(*got == commit.after) << label;
    }
  }
}

TEST(CrashTest, ReportDisksChecked) {
  // Runs last in this file (tests run in declaration order).
  std::cout << "[ crash    ] " << total_disks_checked << " crash disks recovered and checked\n";
  RecordProperty("crash_disks", static_cast<int>(total_disks_checked));
  SUCCEED();
}

// A child process commits one record at a time to a real file and tells the
// parent after each commit; the parent kills it with SIGKILL in the middle of
// the loop and reopens the file: it holds exactly the reported commits, or
// one more (the commit that was in progress).
TEST(CrashTest, ChildKilledDuringCommitLoop) {
  char dir_template[] = "/tmp/kv_crash_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string path = std::string(dir_template) + "/killed.vmx";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    PhysicalFile file;
    if (file.Open(path, kOpenCreate | kShareDenyAll | 2, "") != 0) _exit(2);
    RecordTree tree(&file);
    for (uint32_t i = 0; i < 100000; ++i) {
      tree.Insert(Rec(KeyAt(static_cast<int>(i)), std::string(40 + i % 200, 'k')));
      if (file.Commit() != 0) _exit(3);
      if (write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
    }
    _exit(0);
  }
  close(fds[1]);
  uint32_t last = 0;
  std::mt19937 rng(static_cast<uint32_t>(getpid()));
  const uint32_t kill_after = 200 + rng() % 200;
  while (read(fds[0], &last, sizeof last) == sizeof last && last < kill_after) {
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  // Commits reported after `last` may have arrived in the pipe meanwhile.
  for (uint32_t more; read(fds[0], &more, sizeof more) == sizeof more;) last = more;
  close(fds[0]);

  PhysicalFile file;
  ASSERT_EQ(file.Open(path, kShareDenyAll | 2, ""), 0);
  const IntegrityReport report = CheckIntegrity(file);
  EXPECT_TRUE(report.ok()) << Problems(report);
  const State state = Contents(file);
  EXPECT_TRUE(state.size() == last + 1 || state.size() == last + 2) << state.size() << " records, last reported " << last;
  int i = 0;
  for (const auto& [key, data] : state) {
    EXPECT_EQ(key, KeyAt(i));
    EXPECT_EQ(data.size(), 40u + static_cast<uint32_t>(i) % 200);
    ++i;
  }
  file.Close();
  std::remove(path.c_str());
  rmdir(dir_template);
}

}  // namespace
}  // namespace kv::engine
