// Test support: a spill file in memory that records its writes and fails on
// demand, for the spill storage and sorter tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/build/spill_file.h"

namespace kv::engine::testing {

// What the tests observe of a MemorySpillFile; it outlives the file.
struct MemorySpillFileState {
  std::vector<uint8_t> bytes;
  std::vector<size_t> write_lengths;  // every Write call, in order
  size_t reads = 0;
  bool alive = false;
  // A Write that would take the file beyond this many bytes fails.
  std::optional<uint64_t> write_limit;
  // Reads after this many calls fail.
  std::optional<size_t> read_limit;
};

class MemorySpillFile : public SpillFile {
 public:
  explicit MemorySpillFile(std::shared_ptr<MemorySpillFileState> state)
      : state_(std::move(state)) {
    state_->alive = true;
  }
  ~MemorySpillFile() override { state_->alive = false; }

  bool Write(uint64_t offset, const uint8_t* data, size_t len) override {
    state_->write_lengths.push_back(len);
    if (state_->write_limit && offset + len > *state_->write_limit) return false;
    if (state_->bytes.size() < offset + len) state_->bytes.resize(offset + len);
    std::memcpy(state_->bytes.data() + offset, data, len);
    return true;
  }

  bool Read(uint64_t offset, uint8_t* buf, size_t len, size_t* bytes_read) override {
    if (state_->read_limit && state_->reads >= *state_->read_limit) return false;
    ++state_->reads;
    size_t have = offset < state_->bytes.size() ? state_->bytes.size() - offset : 0;
    *bytes_read = len < have ? len : have;
    if (*bytes_read > 0) std::memcpy(buf, state_->bytes.data() + offset, *bytes_read);
    return true;
  }

 private:
  std::shared_ptr<MemorySpillFileState> state_;
};

inline SpillFileOpener MemorySpillFileOpener(std::shared_ptr<MemorySpillFileState> state) {
  return [state]() -> std::unique_ptr<SpillFile> {
    return std::make_unique<MemorySpillFile>(state);
  };
}

}  // namespace kv::engine::testing
