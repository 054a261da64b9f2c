/*
 * Sorts fixed-size items by spilling full heaps as sorted runs and merging them. Put fills the
 * heap and Spill drains it into the storage; Finish turns the last heap into a run too, and
 * OpenRuns gives each non-empty run a reader. Get then takes from the heap if nothing was spilled,
 * else from the reader with the smallest item. Puts come before Finish and Gets after it, which
 * lets both phases share current_ as scratch space.
 */
#include "engine/build/sorter.h"
#include "engine/store/faults.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/store/engine_fault.h"
#include "engine/build/temp_spill_file.h"

namespace kv::engine {

namespace {

void WriteLittleEndian32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t ReadLittleEndian32(const uint8_t* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

// Orders std heap algorithms so that the reader with the smallest current
// item is at the front.
bool ReaderAfter(const std::unique_ptr<RunReader>& a, const std::unique_ptr<RunReader>& b,
                 size_t item_size) {
  return std::memcmp(a->current(), b->current(), item_size) > 0;
}

}  // namespace

Sorter::Sorter(size_t item_size, SpillFileOpener opener, SorterLimits limits)
    : item_size_(item_size),
      limits_(limits),
      opener_(std::move(opener)),
      heap_(item_size, limits.max_items),
      current_(item_size) {
  // A run's byte count is 4 bytes and a heap spills at most one item past
  // max_heap_bytes.
  if (item_size == 0 ||
      item_size > std::numeric_limits<uint32_t>::max() - limits.max_heap_bytes) {
    Fault(kFaultSorterMisuse);
  }
}

Sorter::Sorter(size_t item_size) : Sorter(item_size, TempSpillFileOpener()) {}

Sorter::~Sorter() = default;

void Sorter::Put(std::span<const uint8_t> item) {
  if (finished_ || item.size() != item_size_) Fault(kFaultSorterMisuse);
  // The limit is tested before the push, so a heap passes it by at most one item: 125000 items of
  // 8 bytes make 1000000, over 999999, and the next Put spills.
  if (heap_.full() || heap_bytes_ > limits_.max_heap_bytes) Spill();
  heap_.Push(item.data());
  heap_bytes_ += item_size_;
}

void Sorter::Spill() {
  if (spill_ == nullptr) spill_ = std::make_unique<SpillStorage>(opener_);
  uint8_t header[RunReader::kHeaderSize];
  WriteLittleEndian32(static_cast<uint32_t>(heap_bytes_), header);
  // The results of these writes are not checked here because the storage remembers a failure and
  // Finish asks for it.
  spill_->Write(header, sizeof header);
  while (!heap_.empty()) {
    heap_.Pop(current_.data());
    spill_->Write(current_.data(), item_size_);
  }
  heap_bytes_ = 0;
  ++run_count_;
}

SortResult Sorter::Finish() {
  if (finished_) return result_;
  finished_ = true;
  if (spill_ == nullptr) return result_;
  if (!heap_.empty()) Spill();
  heap_.Release();
  if (run_count_ > limits_.max_items) {
    result_ = SortResult::kTooManyRuns;
  } else if (spill_->failed()) {
    result_ = SortResult::kSpillFailed;
  } else {
    result_ = OpenRuns();
  }
  if (result_ != SortResult::kOk) readers_.clear();
  return result_;
}

SortResult Sorter::OpenRuns() {
  uint64_t offset = 0;
  uint32_t runs = 0;
  while (offset < spill_->size()) {
    if (!AddRun(offset, &offset)) return SortResult::kSpillFailed;
    ++runs;
  }
  // The storage must hold exactly the runs that were written.
  if (runs != run_count_) return SortResult::kSpillFailed;
  return SortResult::kOk;
}

bool Sorter::AddRun(uint64_t header_offset, uint64_t* next_offset) {
  uint8_t header[RunReader::kHeaderSize];
  if (!spill_->Read(header_offset, header, sizeof header)) return false;
  uint32_t byte_count = ReadLittleEndian32(header);
  uint64_t data_offset = header_offset + sizeof header;
  // The header read succeeded, so data_offset is at most size() and the subtraction cannot wrap.
  if (byte_count % item_size_ != 0 || byte_count > spill_->size() - data_offset) {
    return false;
  }
  *next_offset = data_offset + byte_count;
  auto reader = std::make_unique<RunReader>(spill_.get(), data_offset, byte_count,
                                            item_size_);
  if (reader->Next()) {
    PushReader(std::move(reader));
    return true;
  }
  // An empty run gets no reader but still counts as read; only a failure on the first item is an
  // error.
  return !reader->failed();
}

// The reader must already hold an item, because the heap order compares current items.
void Sorter::PushReader(std::unique_ptr<RunReader> reader) {
  readers_.push_back(std::move(reader));
  std::push_heap(readers_.begin(), readers_.end(),
                 [this](const auto& a, const auto& b) { return ReaderAfter(a, b, item_size_); });
}

std::span<const uint8_t> Sorter::Get() {
  if (!finished_) Fault(kFaultSorterMisuse);
  if (result_ != SortResult::kOk) return {};
  if (spill_ == nullptr) {
    if (heap_.empty()) return {};
    heap_.Pop(current_.data());
    return current_;
  }
  return GetFromRuns();
}

std::span<const uint8_t> Sorter::GetFromRuns() {
  if (readers_.empty()) return {};
  auto after = [this](const auto& a, const auto& b) { return ReaderAfter(a, b, item_size_); };
  // pop_heap moves the reader with the smallest item to the back, where it can be taken out.
  std::pop_heap(readers_.begin(), readers_.end(), after);
  std::unique_ptr<RunReader> reader = std::move(readers_.back());
  readers_.pop_back();
  // The item is copied out first because Next overwrites the reader's current item.
  std::memcpy(current_.data(), reader->current(), item_size_);
  if (reader->Next()) {
    PushReader(std::move(reader));
  } else if (reader->failed()) {
    // The item just copied is withheld too, so the output stops at once.
    result_ = SortResult::kSpillFailed;
    readers_.clear();
    return {};
  }
  return current_;
}

}  // namespace kv::engine
