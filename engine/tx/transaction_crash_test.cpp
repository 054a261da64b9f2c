// Crash tests of commits across files: a transaction over two data files and
// their control file runs on simulated disks whose calls are recorded in one
// order. After every recorded call, the disks a power failure could leave
// there (each file's own crash disks, combined) are opened again, which
// recovers them: the two data files hold either both their old or both their
// new contents. Until every first phase ended the old contents must be
// found; once the number has left the control file, the new ones.
// A plain commit after the transaction, with the control file gone, must
// never be judged by the marker the transaction left.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/tx/transactional_file.h"
#include "engine/testing/store_test_util.h"
#include "engine/table/table.h"
#include "engine/tx/transaction_marker.h"
#include "engine/tx/transaction_set.h"
#include "engine/testing/transaction_test_disks.h"

namespace kv::engine {
namespace {

using testing::Contents;
using testing::DigestOf;
using testing::DiskGroup;
using testing::Key;
using testing::KeyAt;
using testing::Rec;
using testing::ScopedControlFileOpener;

constexpr int kRandomDisksPerFile = 12;
const std::string kA = "/tx/a.vmx";
const std::string kB = "/tx/b.vmx";
const std::string kControl = "/tx/velmarix.tcf";

// The disks a crash after `global` recorded calls could leave, combined
// file by file: the i-th crash disk of every file together (a file with
// fewer disks repeats its last). The first is the process-kill combination.
std::vector<std::map<std::string, std::vector<uint8_t>>> CrashCombinations(const DiskGroup& group,
                                                                           size_t global) {
  std::map<std::string, std::vector<SimulatedDisk::CrashImage>> images;
  size_t most = 0;
  for (const auto& [name, ops] : group.Prefix(global)) {
    images[name] = group.Existing(name)->CrashImages(ops, static_cast<uint32_t>(global * 31 + ops),
                                                     kRandomDisksPerFile);
    most = std::max(most, images[name].size());
  }
  std::vector<std::map<std::string, std::vector<uint8_t>>> out(most);
  for (size_t i = 0; i < most; ++i) {
    for (const auto& [name, list] : images) out[i][name] = list[std::min(i, list.size() - 1)].bytes;
  }
  return out;
}

// Opens the data files of one crash combination (recovering them) and
// answers their content digests.
std::map<std::string, uint64_t> Recover(const std::map<std::string, std::vector<uint8_t>>& disks,
                                        const std::vector<std::string>& data_files,
                                        const std::string& label) {
  DiskGroup recovery;
  for (const auto& [name, bytes] : disks) recovery.Put(name, bytes);
  ScopedControlFileOpener opener(recovery.Opener());
  std::map<std::string, uint64_t> digests;
  for (const std::string& name : data_files) {
    TransactionalFile file;
    EXPECT_EQ(recovery.Open(file, name, testing::kReadWrite), 0) << label << " " << name;
    const IntegrityReport report = CheckIntegrity(file);
    EXPECT_TRUE(report.ok()) << label << " " << name << "\n" << testing::Problems(report);
    digests[name] = report.content_digest;
  }
  return digests;
}

class TransactionCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(group_.Open(a_, kA, testing::kCreateReadWrite), 0);
    ASSERT_EQ(group_.Open(b_, kB, testing::kCreateReadWrite), 0);
    std::mt19937 rng(7);
    Fill(a_, 0, 300, &rng);
    Fill(b_, 0, 200, &rng);
  }

  static void Fill(PhysicalFile& file, int from, int to, std::mt19937* rng) {
    RecordTree tree(&file);
    for (int i = from; i < to; ++i) tree.Insert(Rec(KeyAt(i), std::string(20 + (*rng)() % 60, 'x')));
    ASSERT_EQ(file.Commit(), 0);
  }

  DiskGroup group_;
  TransactionalFile a_;
  TransactionalFile b_;
};

// The workload of the commit tests: both files enlisted and changed, a's
// pages merged and split, b's thinned out.
void ChangeBoth(TransactionSet& set, PhysicalFile& a, PhysicalFile& b) {
  ASSERT_EQ(set.Enlist(a), 0);
  ASSERT_EQ(set.Enlist(b), 0);
  EXPECT_EQ(set.control_files(), std::vector<std::string>{kControl});
  RecordTree ta(&a);
  for (int i = 0; i < 300; i += 3) ta.Delete(ta.FindExact(Key(KeyAt(i))));
  for (int i = 1000; i < 1040; ++i) ta.Insert(Rec(KeyAt(i), "new in a"));
  RecordTree tb(&b);
  for (int i = 0; i < 200; i += 5) tb.Delete(tb.FindExact(Key(KeyAt(i))));
  tb.Insert(Rec(KeyAt(5000), "new in b"));
}

struct Outcome {
  uint64_t a_old, b_old, a_new, b_new;
  size_t begin, end;
  std::map<CommitStage, size_t> at;  // recorded calls when each stage was reached
};

// Every crash combination after each call of [begin, end] recovers both files
// to one state. Returns the number of combinations checked.
size_t CheckEveryCrashPoint(const DiskGroup& group, const Outcome& o, bool committed) {
  size_t combinations = 0;
  for (size_t g = o.begin; g <= o.end; ++g) {
    const auto all = CrashCombinations(group, g);
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string label = "call " + std::to_string(g - o.begin) + " combination " + std::to_string(i);
      const auto got = Recover(all[i], {kA, kB}, label);
      ++combinations;
      const bool old_state = got.at(kA) == o.a_old && got.at(kB) == o.b_old;
      const bool new_state = got.at(kA) == o.a_new && got.at(kB) == o.b_new;
      EXPECT_TRUE(old_state || new_state) << label;
      if (!committed) {
        EXPECT_TRUE(old_state) << label << ": a failed commit took effect";
      } else {
        if (i == 0 && g <= o.at.at(CommitStage::kPhase1Done)) {
          EXPECT_TRUE(old_state) << label;
        }
        if (g >= o.at.at(CommitStage::kUnlisted)) {
          EXPECT_TRUE(new_state) << label;
        }
      }
      if (::testing::Test::HasFailure()) return combinations;
    }
  }
  return combinations;
}

TEST_F(TransactionCrashTest, EveryCrashPointOfACommitAcrossTwoFilesIsAllOrNothing) {
  ScopedControlFileOpener opener(group_.Opener());
  Outcome o;
  o.a_old = DigestOf(Contents(a_));
  o.b_old = DigestOf(Contents(b_));
  TransactionSet set;
  set.set_clock([] { return 1700000000u; });
  set.set_stage_observer([&](CommitStage stage) { o.at[stage] = group_.ops(); });
  ChangeBoth(set, a_, b_);
  o.begin = group_.ops();
  ASSERT_EQ(a_.Commit(), 0);  // enlisted: writes nothing
  EXPECT_EQ(group_.ops(), o.begin);
  ASSERT_EQ(set.CommitEnlisted(), 0);
  o.end = group_.ops();
  ASSERT_EQ(o.at.size(), 3u);
  o.a_new = DigestOf(Contents(a_));
  o.b_new = DigestOf(Contents(b_));
  ASSERT_NE(o.a_new, o.a_old);
  ASSERT_TRUE(ReadTransactionMarker(a_).has_value());
  EXPECT_GT(CheckEveryCrashPoint(group_, o, true), 50u);
}

// b's first phase fails after a's ended: a's old header goes back, the
// number leaves the control file, and no crash on the way lets the
// transaction take effect anywhere.
TEST_F(TransactionCrashTest, EveryCrashPointOfAFailedCommitKeepsTheOldContents) {
  ScopedControlFileOpener opener(group_.Opener());
  Outcome o;
  o.a_old = DigestOf(Contents(a_));
  o.b_old = DigestOf(Contents(b_));
  TransactionSet set;
  ChangeBoth(set, a_, b_);
  o.a_new = DigestOf(Contents(a_));
  o.b_new = DigestOf(Contents(b_));
  o.begin = group_.ops();
  group_.Existing(kB)->FailWrite(2, 28);
  EXPECT_EQ(set.CommitEnlisted(), 28);
  o.end = group_.ops();
  EXPECT_EQ(DigestOf(Contents(a_)), o.a_old);
  EXPECT_GT(CheckEveryCrashPoint(group_, o, false), 50u);
}

// The transaction's markers stay in both files. Once the control file is
// gone, a crash in the next plain commit of one of them must still recover
// that commit: the commit removed the marker from the state it installs.
TEST_F(TransactionCrashTest, APlainCommitAfterATransactionIsNeverJudgedByItsMarker) {
  ScopedControlFileOpener opener(group_.Opener());
  TransactionSet set;
  ASSERT_EQ(set.Enlist(a_), 0);
  ASSERT_EQ(set.Enlist(b_), 0);
  RecordTree(&a_).Insert(Rec(KeyAt(2000), "tx"));
  RecordTree(&b_).Insert(Rec(KeyAt(2000), "tx"));
  ASSERT_EQ(set.CommitEnlisted(), 0);
  ASSERT_TRUE(ReadTransactionMarker(a_).has_value());
  const uint64_t before = DigestOf(Contents(a_));

  EnterWriterMode(a_);
  RecordTree ta(&a_);
  for (int i = 1; i < 300; i += 2) ta.Delete(ta.FindExact(Key(KeyAt(i))));
  ta.Insert(Rec(KeyAt(3000), "plain"));
  const size_t begin = group_.ops();
  ASSERT_EQ(a_.Commit(), 0);
  const size_t end = group_.ops();
  EXPECT_FALSE(ReadTransactionMarker(a_).has_value());
  const uint64_t after = DigestOf(Contents(a_));

  const std::shared_ptr<SimulatedDisk> disk = group_.Existing(kA);
  const size_t a_begin = group_.Prefix(begin).at(kA);
  int flushes = 0;
  for (size_t ops = a_begin + 1; ops <= group_.Prefix(end).at(kA); ++ops) {
    if (disk->op(ops - 1).kind == SimulatedDisk::OpKind::kFlush) ++flushes;
    for (const SimulatedDisk::CrashImage& image : disk->CrashImages(ops, static_cast<uint32_t>(ops), 20)) {
      // The control file is gone: only the data file is there.
      const std::string label = "call " + std::to_string(ops - a_begin) + " " + image.label;
      const auto got = Recover({{kA, image.bytes}}, {kA}, label);
      ASSERT_TRUE(got.at(kA) == before || got.at(kA) == after) << label;
      // From phase 1's second flush on, the header names a complete area.
      if (flushes >= 2) {
        ASSERT_EQ(got.at(kA), after) << label << ": the plain commit was lost";
      }
    }
  }
  EXPECT_GE(flushes, 2);
}

}  // namespace
}  // namespace kv::engine
