/*
 * Builds one key's entries by scanning data records into a sorter and inserting the sorted items
 * into the key's tree. Run drives it: StartRecord picks the first record, Prepare drops stale
 * entries and sets the counts, Scan fills the sorter, Insert takes items out in order, and Finish
 * stores the count and completeness mark. start_, counted_ and duplicates_from_ carry the state
 * between these steps, so Prepare must run before anything calls Finish.
 */
#include "engine/build/key_builder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/store/record_catalogue.h"
#include "engine/build/temp_spill_file.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"

namespace kv::engine {

namespace {

// Allocated once and never deleted, so it stays usable while other static objects are destroyed at
// exit.
std::mutex& OpenerLock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

SpillFileOpener& InstalledOpener() {
  static SpillFileOpener* const opener = new SpillFileOpener;
  return *opener;
}

// Returns a copy made under the lock, so an opener installed later does not affect a build that
// already has its own.
SpillFileOpener CurrentOpener() {
  std::lock_guard<std::mutex> guard(OpenerLock());
  const SpillFileOpener& opener = InstalledOpener();
  return opener ? opener : TempSpillFileOpener();
}

// The lower of two marks, 0 counting as higher than every record number.
uint32_t LowerMark(uint32_t a, uint32_t b) {
  // LowerMark(0, 7) is 7, LowerMark(9, 7) is 7, and LowerMark(0, 0) stays 0, meaning no mark.
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

}  // namespace

SpillFileOpener SetKeyBuildSpillOpener(SpillFileOpener opener) {
  std::lock_guard<std::mutex> guard(OpenerLock());
  // After the swap the by-value parameter holds the previous opener, which is what gets returned.
  std::swap(InstalledOpener(), opener);
  return opener;
}

KeyBuilder::KeyBuilder(Table& data, KeySet& keys, size_t i, uint8_t* record_buffer,
                       KeyBuildOptions options)
    : data_(data),
      keys_(keys),
      key_(i),
      encoder_(*keys.encoder(i)),
      home_(keys.EntryTable(i)),
      record_(record_buffer),
      options_(options) {}

int32_t KeyBuilder::Run() {
  start_ = StartRecord();
  if (start_ == 0) return 0;
  Prepare();
  Sorter sorter(encoder_.components_width() + kRecordNumberLength, CurrentOpener());
  if (const int32_t stopped = Scan(sorter)) {
    // A cancel keeps what the key holds, marked incomplete from the start;
    // a table that went away is not touched again.
    if (stopped == kBuildAbandoned) return stopped;
    const int32_t error = Finish(false);
    return error != 0 ? error : stopped;
  }
  if (const SortResult sorted = sorter.Finish(); sorted != SortResult::kOk) {
    return SorterFailure(sorted);
  }
  const bool dynamic = keys_.dynamic(key_);
  for (std::span<const uint8_t> item = sorter.Get(); !item.empty(); item = sorter.Get()) {
    Insert(item);
    if (!dynamic && data_.file().cache().dirty_count() >= kBuildCommitDirtyPages) {
      if (const int32_t error = Finish(false)) return error;
    }
  }
  // Get returns an empty span both at the end and on failure, so the result must be checked before
  // the key may be marked complete.
  if (sorter.result() != SortResult::kOk) return SorterFailure(sorter.result());
  if (const int32_t error = Finish(true)) return error;
  return duplicates_from_ != 0 ? filesvc::kDuplicateKey : 0;
}

void KeyBuilder::Prepare() {
  const bool index = (encoder_.attributes() & kKeyAttrIndex) != 0;
  const std::optional<Statistics> stats = home_.ReadStatistics(encoder_.key_number());
  kept_ = stats ? stats->count : 0;
  if (!keys_.dynamic(key_) && (index || options_.full_build)) DropEntriesFrom(start_);
  // Taken after DropEntriesFrom, which recounts kept_.
  counted_ = kept_;
  const std::optional<Statistics> data_stats = data_.ReadStatistics(kDataStatisticsIndex);
  const uint32_t records = data_stats ? data_stats->count : 0;
  // The counts are unsigned; without the test, 10 records and 12 kept entries would wrap to a huge
  // number.
  to_do_ = records > kept_ ? records - kept_ : 0;
}

uint32_t KeyBuilder::StartRecord() {
  if (keys_.dynamic(key_) || options_.full_build) return 1;
  const std::optional<Statistics> stats = home_.ReadStatistics(encoder_.key_number());
  // The statistics field "second" holds the completeness mark. A key without statistics starts at
  // record 1.
  return stats ? stats->second : 1;
}

void KeyBuilder::DropEntriesFrom(uint32_t start) {
  EnterWriterMode(home_.file());
  RecordTree& tree = home_.tree();
  const auto prefix = KeyEntryPrefix(encoder_.table(), encoder_.key_number());
  std::vector<uint8_t> at(prefix.begin(), prefix.end());
  // The entries left are counted, not worked out from the statistics, so
  // that the count is right afterwards even if it was not before.
  kept_ = 0;
  for (;;) {
    const std::optional<FoundEntry> found = keys_.EntryAfter(key_, at);
    if (!found) break;
    // The key is copied before the entry is deleted, so the next search can continue from that
    // position although the entry is gone.
    at = found->key;
    if (found->record < start) {
      ++kept_;
      continue;
    }
    tree.Delete(tree.FindExact(at));
  }
}

int32_t KeyBuilder::Scan(Sorter& sorter) {
  const uint32_t mask = options_.progress != nullptr ? options_.progress->interval_mask() : 0;
  uint32_t countdown = 0xFFFFFFFF;
  const std::span<const uint8_t> record(record_, data_.record_length());
  std::vector<uint8_t> item(sorter.item_size());
  // start_ is at least 1 here because Run returns early on 0, so the subtraction cannot wrap and
  // the first record found is start_ or later.
  for (std::optional<uint32_t> r = data_.DataRecordAfter(start_ - 1); r;
       r = data_.DataRecordAfter(*r)) {
    if (options_.progress != nullptr) {
      --countdown;
      // With a mask of 0xFF the countdown reaches 0xFFFFFF00 at the 255th record, which gives the
      // first report; later ones follow every 256 records. A mask of 0 reports before every
      // record. The report precedes the read, so a table that went away is not read again.
      if ((countdown & mask) == 0) {
        if (const int32_t stopped = options_.progress->Report(done_, to_do_)) return stopped;
      }
    }
    if (!data_.ReadDataRecord(*r, record_)) continue;
    // Counted before the omit and filter tests, so progress measures records read and not entries
    // made.
    ++done_;
    if (encoder_.OmitsRecord(record)) continue;
    if (options_.filter != nullptr && !options_.filter->Accepts(record)) continue;
    if (!encoder_.EncodeComponents(record, item.data())) continue;
    // Big-endian, so that byte order agrees with number order: 1 is 00 00 00 01 and sorts before
    // 256, 00 00 01 00. Among equal components the lowest record then comes first.
    StoreBE32(item.data() + encoder_.components_width(), *r);
    sorter.Put(item);
  }
  return 0;
}

void KeyBuilder::Insert(std::span<const uint8_t> item) {
  const size_t width = encoder_.components_width();
  const uint32_t r = LoadBE32(item.data() + width);
  if (!encoder_.MakeEntryFromComponents(item.first(width), r, &entry_)) return;
  const size_t key_length = encoder_.entry_key_length();
  const std::span<const uint8_t> key(entry_.data(), key_length);
  const bool index = (encoder_.attributes() & kKeyAttrIndex) != 0;
  const bool declared_dup = (encoder_.attributes() & kKeyAttrDup) != 0;
  RecordTree& tree = home_.tree();
  // An index declared with DUP skips the lookup. For other keys, an entry already present is left
  // alone and not counted again. If the key allows no duplicates and the entry belongs to another
  // record, this record becomes a candidate for the mark: with records 5 and 9 of equal value, 5
  // gets the entry and 9 is noted.
  if (!(declared_dup && index)) {
    if (const std::optional<FoundEntry> existing = keys_.EntryAt(key_, key)) {
      if (!encoder_.dup() && existing->record != r) {
        duplicates_from_ = LowerMark(duplicates_from_, r);
      }
      return;
    }
  }
  EnterWriterMode(home_.file());
  tree.Insert(TreeRecord::Make(entry_, key_length));
  ++counted_;
}

int32_t KeyBuilder::Finish(bool complete) {
  const uint8_t number = encoder_.key_number();
  // Read afresh so that the other statistics fields are written back unchanged.
  Statistics stats = home_.ReadStatistics(number).value_or(Statistics{});
  stats.count = counted_;
  // A complete build stores the lowest duplicate, or 0 if there was none. An incomplete one also
  // takes in the scan's start: start 100 and duplicate 150 give 100.
  if (!keys_.dynamic(key_)) stats.second = LowerMark(duplicates_from_, complete ? 0 : start_);
  home_.WriteStatistics(number, stats);
  return keys_.dynamic(key_) ? 0 : home_.file().Commit();
}

int32_t KeyBuilder::SorterFailure(SortResult result) {
  // The key holds what it kept and what came out before the failure, and
  // stays incomplete from the scan's start, so that the next build does the
  // whole scan again.
  if (const int32_t error = Finish(false)) return error;
  if (result == SortResult::kTooManyRuns) {
    filesvc::SetFileError("1", "Too many sorted runs for one key build");
    return filesvc::kInsufficientMemory;
  }
  filesvc::SetFileError("2", "The temporary sort file could not be written or read back");
  return filesvc::kFileSystemError;
}

}  // namespace kv::engine
