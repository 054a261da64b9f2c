/*
 * Exercises PhysicalFile through its public calls, mostly on a SimulatedDisk whose bytes can be
 * copied, cut short or made to fail at a chosen write or flush, and once on real files in a
 * temporary directory. A typical test changes records through a RecordTree on the file, commits,
 * then reopens the same disk and judges the result by Contents, CheckIntegrity and the header
 * decoded from the raw image. Commit is treated as two phases: phase 1 makes a pending area and
 * the header naming it durable, and phase 2 brings the pages home. The crash tests stop between
 * the two and check which state the next open chooses. The sharing tests depend on
 * ReleaseOperationLock marking the end of one handle's operation before another handle goes on.
 */
#include "engine/store/physical_file.h"
#include "engine/store/faults.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/store/engine_fault.h"
#include "engine/store/byte_order.h"
#include "engine/testing/store_test_util.h"
#include "engine/testing/fault_number.h"
#include "platform/os_error.h"

namespace kv::engine {
namespace {

using test_support::FaultNumber;

using testing::Contents;
using testing::KeyAt;
using testing::kCreateReadWrite;
using testing::kReadOnly;
using testing::kReadWrite;
using testing::kSharedReadOnly;
using testing::kSharedReadWrite;
using testing::OpenOn;
using testing::Problems;
using testing::Rec;


// Decodes the header from the disk's bytes and not from an open file's memory, so a test sees what
// is really stored. The checks are EXPECT and not ASSERT because a fatal gtest assertion can only
// stand in a function returning void.
FileHeader DiskHeader(const SimulatedDisk& disk) {
  const std::vector<uint8_t> bytes = disk.Image();
  FileHeader h;
  EXPECT_GE(bytes.size(), kHeaderBytes);
  EXPECT_TRUE(DecodeHeader(bytes.data(), &h));
  return h;
}

// Covers the half-open range first to first + count, so (file, 10, 5) inserts keys 10 to 14.
// Nothing is committed, which lets a test stop, fail or discard the change afterwards.
void InsertKeys(PhysicalFile* file, int first, int count, const std::string& data = "d") {
  RecordTree tree(file);
  for (int i = first; i < first + count; ++i) tree.Insert(Rec(KeyAt(i), data));
}

// A failed ASSERT here leaves only this helper; the calling test carries on with its next line.
void InsertAndCommit(PhysicalFile* file, int first, int count, const std::string& data = "d") {
  InsertKeys(file, first, count, data);
  ASSERT_EQ(file->Commit(), 0);
}

TEST(PhysicalFileTest, NewFileFirstCommitWritesOneLeafAndChangeCountThree) {
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  ASSERT_NE(file, nullptr);
  RecordTree tree(file.get());
  tree.Insert(Rec("b", "2"));
  tree.Insert(Rec("a", "1"));
  ASSERT_EQ(file->Commit(), 0);

  // Equal pendingStart and pendingEnd mean an empty pending area, parked at the end of data. With
  // one 256-byte page, data ends at 768 and the image is 768 + 512 = 1280 bytes until Truncate
  // cuts it back to 768.
  const FileHeader h = DiskHeader(*disk);
  EXPECT_EQ(h.changeCount, 3u);
  EXPECT_EQ(h.pendingStart, EndOfData(h));
  EXPECT_EQ(h.pendingEnd, EndOfData(h));
  EXPECT_EQ(h.rootPage, 0u);
  EXPECT_EQ(EndOfData(h), 512u + 256u);  // one page of one unit
  // The page lay beyond the old end of data and went straight home; only the
  // header went through the pending area, which stays until Truncate.
  EXPECT_EQ(disk->Image().size(), EndOfData(h) + 512u);

  auto again = OpenOn(disk, kReadWrite);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Contents(*again), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  const IntegrityReport report = CheckIntegrity(*again);
  EXPECT_TRUE(report.ok()) << Problems(report);
  EXPECT_EQ(report.leaf_records, 3u);  // with the sentinel
  again->Truncate();
  EXPECT_EQ(disk->Image().size(), EndOfData(h));
}

TEST(PhysicalFileTest, FilesThatAreNotVelmarixGive36) {
  FileHeader good = NewFileHeader();
  uint8_t header[kHeaderBytes];
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // The vectors copy their bytes, so the header buffer can be encoded again for a later case
  // without changing an earlier one.
  cases.push_back({"100 bytes", std::vector<uint8_t>(100, 0)});
  EncodeHeader(good, header);
  cases.push_back({"511 bytes", std::vector<uint8_t>(header, header + 511)});
  std::vector<uint8_t> other(header, header + kHeaderBytes);
  other[14] = 'V';
  cases.push_back({"another signature", other});
  FileHeader overlapping = good;
  // Region 4 starts at 3, before region 3 ends at 6, so the two claim the same space although the
  // signature is intact.
  overlapping.regionEnd[3] = 6;
  overlapping.regionStart[4] = 3;
  overlapping.regionEnd[4] = 7;
  EncodeHeader(overlapping, header);
  cases.push_back({"overlapping regions", std::vector<uint8_t>(header, header + kHeaderBytes)});
  for (const Case& c : cases) {
    // Starts as success, so an open that returned null without setting the code would fail the
    // next check. The empty-file check below starts from -1 for the same reason turned round.
    int rc = 0;
    EXPECT_EQ(OpenOn(SimulatedDisk::Create(c.bytes), kReadWrite, &rc), nullptr) << c.name;
    EXPECT_EQ(rc, kErrorInvalidDataFile) << c.name;
  }
  int rc = -1;
  EXPECT_NE(OpenOn(SimulatedDisk::Create(), kReadWrite, &rc), nullptr);
  EXPECT_EQ(rc, 0) << "an empty file is a new file";
}

TEST(PhysicalFileTest, NextIdCountsBigEndianAndStopsBelowFE) {
  auto file = OpenOn(SimulatedDisk::Create());
  // 0x000001FF plus one must carry into the next byte and give 0x00000200; a counter that read its
  // bytes in the other order would not.
  file->mutable_header().lastId = {0x00, 0x00, 0x01, 0xFF};
  EXPECT_EQ(file->NextId(), (std::array<uint8_t, 4>{0x00, 0x00, 0x02, 0x00}));
  EXPECT_TRUE(file->modified());
  // One number is left: 0xFDFFFFFF is still issued, but its successor would begin with 0xFE, the
  // leading byte of table name records.
  file->mutable_header().lastId = {0xFD, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(file->NextId(), (std::array<uint8_t, 4>{0xFD, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(FaultNumber([&] { file->NextId(); }), kFaultIdExhausted);
  // No identifier is left at this point, yet the read-mode fault is expected, so that condition
  // takes precedence over exhaustion.
  file->set_read_mode(true);
  EXPECT_EQ(FaultNumber([&] { file->NextId(); }), kFaultIdReadMode);
}

// Record "a" goes in before the switch to read mode so that Delete has a real position to work on.
// FindExact runs inside the second lambda and must not fault itself, since lookups stay allowed.
TEST(PhysicalFileTest, ReadModeRefusesTreeChanges) {
  auto file = OpenOn(SimulatedDisk::Create());
  RecordTree tree(file.get());
  tree.Insert(Rec("a"));
  file->set_read_mode(true);
  EXPECT_EQ(FaultNumber([&] { tree.Insert(Rec("b")); }), kFaultInsertReadMode);
  EXPECT_EQ(FaultNumber([&] { tree.Delete(tree.FindExact(testing::Key("a"))); }), kFaultDeleteReadMode);
}

// A commit whose n-th write or flush fails reports the error and leaves the
// file as it was after the previous commit, for every n.
// Offsets in the header are 32-bit: the pending area of a commit must end
// below 4 GiB however large its dirty pages turn out, or its offsets would
// wrap and pages would be written over the file's own data.
TEST(PhysicalFileTest, PendingAreaMustEndBelowFourGigabytes) {
  const uint64_t limit = 0xFFFFFFFFull;
  // Each dirty page is charged at the largest page size, since the answer must hold whatever size
  // the pages turn out to have.
  const uint64_t per_page = kMaxPageBytes;
  struct Case {
    uint64_t start;
    size_t dirty_pages;
    bool fits;
  };
  // The bound is start + pages * kMaxPageBytes + kHeaderBytes <= 0xFFFFFFFF. A start 16 pages and
  // a header below the limit takes exactly 16 pages and refuses the 17th; with no pages, a start
  // one byte past limit - kHeaderBytes is already too far.
  const Case cases[] = {
      {512, 0, true},
      {512, 1000, true},
      {limit - kHeaderBytes, 0, true},
      {limit - kHeaderBytes - 16 * per_page, 16, true},
      {limit - kHeaderBytes - 16 * per_page, 17, false},
      {limit - kHeaderBytes + 1, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhysicalFile::PendingAreaFits(c.start, c.dirty_pages), c.fits)
        << c.start << " + " << c.dirty_pages << " pages";
  }
}

TEST(PhysicalFileTest, FailedCommitLeavesTheLastCommittedState) {
  int failed_commits = 0;
  for (int kind = 0; kind < 2; ++kind) {
    // There is no upper bound because the number of writes and flushes in a commit is not fixed
    // here. The loop ends at the first n that the commit never reaches, and each round builds a
    // new disk so that no damage carries over.
    for (size_t nth = 1;; ++nth) {
      auto disk = SimulatedDisk::Create();
      auto file = OpenOn(disk);
      InsertAndCommit(file.get(), 0, 300);
      const auto before = Contents(*file);
      RecordTree tree(file.get());
      // Removes keys 0, 7, ... 273, which all exist among the first 300. With the 50 inserts
      // below, the changed state has 300 - 40 + 50 = 310 records and cannot be confused with the
      // old one.
      for (int i = 0; i < 40; ++i) tree.Delete(tree.FindExact(testing::Key(KeyAt(i * 7))));
      InsertKeys(file.get(), 1000, 50);
      const auto changed = Contents(*file);
      // Armed only now, after the first commit, so that the failure falls in the second one.
      if (kind == 0) {
        disk->FailWrite(nth, platform::kOsDiskFull);
      } else {
        disk->FailFlush(nth, platform::kOsWriteFault);
      }
      const int rc = file->Commit();
      // Must come before the reopen, which may itself have to write in order to apply or drop a
      // pending area.
      disk->ClearFailures();
      if (rc == 0) {
        // Success at n = 1 would mean that the injected failure never fired and the loop had
        // tested nothing.
        EXPECT_GT(nth, 1u);
        break;  // the failure came after the commit's last call
      }
      EXPECT_EQ(rc, static_cast<int>(kind == 0 ? platform::kOsDiskFull : platform::kOsWriteFault));
      auto reopened = OpenOn(disk, kReadWrite);
      ASSERT_NE(reopened, nullptr);
      const IntegrityReport report = CheckIntegrity(*reopened);
      ASSERT_TRUE(report.ok()) << "kind " << kind << " nth " << nth << "\n" << Problems(report);
      // Phase 1 failures keep the old state; once the header naming the
      // pending area is durable, the commit has happened.
      const auto after = Contents(*reopened);
      EXPECT_TRUE(after == before || after == changed) << "kind " << kind << " nth " << nth;
      ++failed_commits;
      // The handle whose commit failed must have dropped its cached changes; otherwise it would
      // show records that a fresh open does not find.
      EXPECT_EQ(Contents(*file), after) << "the failed file rereads the disk";
    }
  }
  EXPECT_GT(failed_commits, 4);
}

// The disk as a crash right after phase 1 leaves it: the pending area and the
// header naming it are durable, nothing was written home.
struct AfterPhase1 {
  // Shared ownership keeps the disk alive after the file that wrote it has been closed.
  std::shared_ptr<SimulatedDisk> disk;
  std::map<std::string, std::string> old_state, new_state;
};

// Commits 200 records, then deletes every third key (67 of them) and inserts 30 longer ones, so
// old_state has 200 records and new_state 163. Because the two differ, a caller can tell whether
// an open applied the pending area or discarded it.
AfterPhase1 CrashAfterPhase1() {
  AfterPhase1 out;
  out.disk = SimulatedDisk::Create();
  auto file = OpenOn(out.disk);
  InsertAndCommit(file.get(), 0, 200);
  out.old_state = Contents(*file);
  RecordTree tree(file.get());
  for (int i = 0; i < 200; i += 3) tree.Delete(tree.FindExact(testing::Key(KeyAt(i))));
  InsertKeys(file.get(), 500, 30, std::string(40, 'x'));
  // Taken before phase 1, from the live file, so it records what the commit is meant to store and
  // not what reached the disk.
  out.new_state = Contents(*file);
  EXPECT_EQ(file->CommitPhase1(), 0);
  return out;  // the file is closed without phase 2
}

TEST(PhysicalFileTest, OpeningForWritingAppliesACompletePendingArea) {
  AfterPhase1 crash = CrashAfterPhase1();
  const FileHeader pending = DiskHeader(*crash.disk);
  // Without a pending area on the disk the open would have nothing to repair, and the checks below
  // would prove nothing.
  ASSERT_NE(pending.pendingStart, pending.pendingEnd);
  auto file = OpenOn(crash.disk, kReadWrite);
  ASSERT_NE(file, nullptr);
  // Read after the open alone, with no commit in between, so the emptied pending area and the
  // change count raised by 2 are the work of opening.
  const FileHeader repaired = DiskHeader(*crash.disk);
  EXPECT_EQ(repaired.pendingStart, repaired.pendingEnd);
  EXPECT_EQ(repaired.pendingStart, EndOfData(repaired));
  EXPECT_EQ(repaired.changeCount, pending.changeCount + 2);
  EXPECT_EQ(Contents(*file), crash.new_state);
  const IntegrityReport report = CheckIntegrity(*file);
  EXPECT_TRUE(report.ok()) << Problems(report);
}

TEST(PhysicalFileTest, ReadOnlyOpenReadsThePendingAreaWithoutWriting) {
  AfterPhase1 crash = CrashAfterPhase1();
  // Counted before the open, so that a repair attempted while opening would show as well as one
  // made while reading.
  const size_t ops = crash.disk->op_count();
  auto reader = OpenOn(crash.disk, kReadOnly);
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->pending_map().empty());
  EXPECT_EQ(Contents(*reader), crash.new_state);
  EXPECT_TRUE(CheckIntegrity(*reader).ok());
  EXPECT_EQ(crash.disk->op_count(), ops) << "a reader never writes";
}

TEST(PhysicalFileTest, PendingAreaCutShortIsDiscarded) {
  AfterPhase1 crash = CrashAfterPhase1();
  const FileHeader pending = DiskHeader(*crash.disk);
  // The cuts fall near the start of the area, 256 bytes before its end and one byte before it:
  // even a single missing byte must make the whole area count as incomplete. Each round cuts a new
  // copy of the full image.
  for (uint32_t cut : {pending.pendingStart + 100, pending.pendingEnd - 256, pending.pendingEnd - 1}) {
    std::vector<uint8_t> bytes = crash.disk->Image();
    bytes.resize(cut);
    auto disk = SimulatedDisk::Create(bytes);
    auto file = OpenOn(disk, kReadWrite);
    ASSERT_NE(file, nullptr);
    // Discarding gives the old state because phase 1 left the pages at their home places
    // untouched.
    EXPECT_EQ(Contents(*file), crash.old_state) << "cut at " << cut;
    const IntegrityReport report = CheckIntegrity(*file);
    EXPECT_TRUE(report.ok()) << Problems(report);
    EXPECT_EQ(DiskHeader(*disk).pendingStart, DiskHeader(*disk).pendingEnd);
  }
}

TEST(PhysicalFileTest, TransactionCheckDecidesBetweenApplyAndDiscard) {
  for (bool unfinished : {false, true}) {
    AfterPhase1 crash = CrashAfterPhase1();
    // Built by hand because the check has to be installed before the open, which is when it is
    // asked.
    auto file = std::make_unique<PhysicalFile>();
    size_t asked = 0;
    std::map<std::string, std::string> seen;
    // Returning true means the transaction is unfinished and the pending area is thrown away;
    // false lets it be applied. The callback reads the new state in both cases, before the
    // decision takes effect.
    file->set_transaction_check([&](PhysicalFile& f) {
      ++asked;
      seen = Contents(f);  // the check reads the new state
      return unfinished;
    });
    ASSERT_EQ(file->OpenOn(crash.disk->OpenHandle(), "t", kReadWrite, ""), 0);
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(seen, crash.new_state);
    EXPECT_EQ(Contents(*file), unfinished ? crash.old_state : crash.new_state);
    EXPECT_TRUE(CheckIntegrity(*file).ok());
  }
}

TEST(PhysicalFileTest, DiscardForgetsEveryChangeSinceTheLastCommit) {
  auto disk = SimulatedDisk::Create();
  auto file = OpenOn(disk);
  InsertAndCommit(file.get(), 0, 100);
  const auto committed = Contents(*file);
  InsertKeys(file.get(), 100, 400);
  RecordTree tree(file.get());
  tree.Delete(tree.FindExact(testing::Key(KeyAt(5))));
  // Changes the header but no record, so the last check shows that Discard also brings the
  // identifier counter back to its value on disk.
  file->NextId();
  file->Discard();
  EXPECT_FALSE(file->modified());
  EXPECT_EQ(Contents(*file), committed);
  EXPECT_EQ(file->header().lastId, DiskHeader(*disk).lastId);
}

TEST(PhysicalFileTest, AnIndexPageNamingANegativeChildFaults) {
  std::vector<uint8_t> image;
  {
    auto disk = SimulatedDisk::Create();
    auto file = OpenOn(disk, kOpenCreate | kReadWrite);
    ASSERT_NE(file, nullptr);
    // 400 records with 40 bytes of data each are meant to overflow a single leaf, so that the root
    // becomes an index page with child numbers to damage.
    InsertAndCommit(file.get(), 0, 400, std::string(40, 'x'));
    image = disk->Image();
  }
  FileHeader header;
  ASSERT_TRUE(DecodeHeader(image.data(), &header));
  const size_t root = PageOffset(header.rootPage);
  ASSERT_GT(image[root + 12], 0) << "the root must be an index page";
  // Stored as a 32-bit little-endian number, 0xFFFFFFFF reads as -1 when signed. The open below
  // still succeeds, since the fault is raised only when the root page is read.
  StoreLE32(&image[root + 13], 0xFFFFFFFFu);  // the first child number

  auto file = OpenOn(SimulatedDisk::Create(image), kReadWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FaultNumber([&] { file->RootPage(); }), kFaultNoRegion);
}

TEST(PhysicalFileTest, AnotherHandlesCommitIsSeenAtTheNextHeaderCheck) {
  auto disk = SimulatedDisk::Create();
  auto writer = OpenOn(disk, kOpenCreate | kSharedReadWrite);
  ASSERT_NE(writer, nullptr);
  InsertAndCommit(writer.get(), 0, 10);
  // Ends the writer's operation so that the reader can open and check the header.
  writer->ReleaseOperationLock();
  auto reader = OpenOn(disk, kSharedReadOnly);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(Contents(*reader).size(), 10u);
  reader->ReleaseOperationLock();  // end of the reader's operation

  // The reader stays open during this commit. Its next read must notice the changed header and
  // give 10 + 5 = 15 records, not the 10 it has already read.
  InsertAndCommit(writer.get(), 10, 5);
  writer->ReleaseOperationLock();
  EXPECT_EQ(Contents(*reader).size(), 15u);
  EXPECT_TRUE(reader->header_valid());
  reader->ReleaseOperationLock();
}

TEST(PhysicalFileTest, WriterByteKeepsASecondWriterOutUntilReleased) {
  auto disk = SimulatedDisk::Create();
  auto first = OpenOn(disk, kOpenCreate | kSharedReadWrite);
  ASSERT_NE(first, nullptr);
  first->ReleaseOperationLock();
  auto second = OpenOn(disk, kSharedReadWrite);
  ASSERT_NE(second, nullptr);
  second->ReleaseOperationLock();
  // Any operation on a shared file keeps its lock until ReleaseOperationLock, so the second
  // handle's header check reports a failed lock instead of waiting for ever.
  first->RootPage();  // holds the writer byte
  EXPECT_EQ(second->RefreshHeader(false), HeaderCheck::kLockFailed);
  first->ReleaseOperationLock();
  EXPECT_EQ(second->RefreshHeader(false), HeaderCheck::kOk);
}

TEST(PhysicalFileTest, RealFilesOpenCreateTruncateAndShare) {
  // A writable array is needed because mkdtemp replaces the X characters in place with a unique
  // suffix.
  char dir[] = "/tmp/kv_pf_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/real.vmx";
  PhysicalFile missing;
  EXPECT_EQ(missing.Open(path, kShareDenyNone | 2, ""), 2) << "no create flag: the file must exist";
  {
    PhysicalFile file;
    ASSERT_EQ(file.Open(path, kOpenCreate | kShareDenyAll | 2, ""), 0);
    InsertAndCommit(&file, 0, 20);
    PhysicalFile second;
    EXPECT_EQ(second.Open(path, kShareDenyNone, ""), kErrorAccessDenied) << "the first open denies all";
  }
  {
    // The scopes matter: the deny-all file above has to be closed before this open can succeed.
    // The 20 records come from its commit.
    PhysicalFile file;
    ASSERT_EQ(file.Open(path, 0x00, ""), 0) << "a code below 16 is deny none";
    EXPECT_TRUE(file.shared_access());
    EXPECT_TRUE(file.read_mode());
    EXPECT_EQ(Contents(file).size(), 20u);
  }
  {
    PhysicalFile file;
    ASSERT_EQ(file.Open(path, kOpenCreate | kOpenTruncate | kShareDenyWrite | 2, ""), 0);
    EXPECT_TRUE(file.deny_write());
    EXPECT_TRUE(Contents(file).empty());
  }
  // The file goes first because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

// When another process leaves a header that is not a Velmarix header, every
// operation's header check fails with its own fault.
TEST(PhysicalFileTest, FailedHeaderChecksFaultWithTheCallersNumber) {
  struct Case {
    const char* name;
    int fault;
    std::function<void(PhysicalFile*, RecordCursor*)> call;
  };
  const Case cases[] = {
      {"RootPage", kFaultRootHeader, [](PhysicalFile* f, RecordCursor*) { f->RootPage(); }},
      {"NextId", kFaultIdHeader, [](PhysicalFile* f, RecordCursor*) { f->NextId(); }},
      {"Truncate", kFaultTruncateHeader, [](PhysicalFile* f, RecordCursor*) { f->Truncate(); }},
      {"CursorCurrent", 256, [](PhysicalFile* f, RecordCursor* c) { RecordTree(f).CursorCurrent(c); }},
      {"CursorInsert", 232, [](PhysicalFile* f, RecordCursor* c) { RecordTree(f).CursorInsert(c, Rec("z")); }},
  };
  for (const Case& c : cases) {
    auto disk = SimulatedDisk::Create();
    auto file = OpenOn(disk, kOpenCreate | kSharedReadWrite);
    InsertAndCommit(file.get(), 0, 5);
    RecordCursor cursor(file.get());
    // The cursor is placed while the header is still good, so that the two cursor cases fail at
    // their own header check and not for want of a position.
    RecordTree(file.get()).CursorSet(&cursor, RecordTree(file.get()).FindExact(testing::Key(KeyAt(2))), false);
    // While the operation lasted, the file could rely on the header it had checked; releasing it
    // makes the next call read the header again and find the junk.
    file->ReleaseOperationLock();  // the operation ends
    const std::vector<uint8_t> junk(kHeaderBytes, 0x5A);
    // Written through a separate handle, as another process would do it, so the open file gets no
    // notice.
    ASSERT_TRUE(disk->OpenHandle()->Write(0, junk.data(), junk.size()));
    EXPECT_EQ(FaultNumber([&] { c.call(file.get(), &cursor); }), c.fault) << c.name;
  }
}

// With no disk behind it, Commit succeeds without writing, and the pages stay dirty because the
// cache holds their only copy; a page marked clean could be dropped and lost.
TEST(PhysicalFileTest, MemoryOnlyTreeKeepsItsPagesInTheCache) {
  auto file = PhysicalFile::MakeMemoryOnly();
  RecordTree tree(file.get());
  for (int i = 0; i < 3000; ++i) tree.Insert(Rec(KeyAt(i), std::string(20, 'm')));
  EXPECT_EQ(file->Commit(), 0);
  EXPECT_GT(file->cache().dirty_count(), 10u);
  EXPECT_EQ(file->cache().clean_count(), 0u);
  EXPECT_EQ(Contents(*file).size(), 3000u);
  // The search is strict: the key itself, 1500, exists but must not be returned.
  EXPECT_EQ(testing::KeyString(tree.FindLastBelow(testing::Key(KeyAt(1500)))), KeyAt(1499));
}

}  // namespace
}  // namespace kv::engine
