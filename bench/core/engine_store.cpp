// The engine adapter: RecordTree on a memory-only or a real PhysicalFile.
#include "bench/core/engine_store.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>

#include "bench/core/people_records.h"
#include "engine/tx/transactional_file.h"
#include "engine/store/physical_file.h"
#include "engine/store/record_cursor.h"
#include "engine/store/record_tree.h"
#include "engine/store/tree_record.h"

namespace kv::bench {
namespace {

using engine::PhysicalFile;
using engine::RecordCursor;
using engine::RecordTree;
using engine::TreeRecord;

// Truncating on open empties a bench.vmx left in the directory, so a file store starts without
// records, as the ascending append expects.
constexpr uint32_t kFileMode = engine::kOpenCreate | engine::kOpenTruncate |
                               engine::kShareDenyAll | 2;

TreeRecord* MakeRecord(const KvRecord& r) { return TreeRecord::Make(r.all(), r.key_length); }

class EngineStore final : public KvStore {
 public:
  explicit EngineStore(std::unique_ptr<PhysicalFile> file)
      : file_(std::move(file)), tree_(file_.get()) {}

  // Both paths share the one commit at the end, so the whole load is a single transaction; an
  // empty span still commits.
  void InsertAll(std::span<const KvRecord> records, bool ascending) override {
    if (ascending) {
      Append(records);
    } else {
      for (const KvRecord& r : records) tree_.Insert(MakeRecord(r));
    }
    Commit();
  }

  size_t FindAll(std::span<const KvRecord> records) override {
    size_t found = 0;
    for (const KvRecord& r : records) {
      const TreeRecord* hit = tree_.FindExact(r.key());
      if (hit == nullptr) continue;
      // The copy is capped at the 46 bytes of value_, and DoNotOptimize keeps the compiler from
      // dropping it, since nothing reads value_ afterwards.
      std::memcpy(value_, hit->data().data(), std::min(hit->data().size(), sizeof value_));
      benchmark::DoNotOptimize(value_);
      ++found;
    }
    return found;
  }

  // A failed commit throws out of the loop: earlier records stay committed and later ones are not
  // inserted.
  void InsertEachCommitted(std::span<const KvRecord> records) override {
    for (const KvRecord& r : records) {
      tree_.Insert(MakeRecord(r));
      Commit();
    }
  }

 private:
  void Append(std::span<const KvRecord> records) {
    // front() on an empty span is undefined.
    if (records.empty()) return;
    RecordCursor cursor(file_.get());
    // CursorSet takes the first record, so three records make one CursorSet and two CursorInsert
    // calls.
    tree_.CursorSet(&cursor, MakeRecord(records.front()), true);
    for (const KvRecord& r : records.subspan(1)) tree_.CursorInsert(&cursor, MakeRecord(r));
  }

  // A memory-only file has nothing to commit; its Commit returns at once.
  void Commit() {
    const int rc = file_->Commit();
    if (rc != 0) throw std::runtime_error("engine commit failed: " + std::to_string(rc));
  }

  // Must stay declared before tree_, which is built from its raw pointer and has to be destroyed
  // first.
  std::unique_ptr<PhysicalFile> file_;
  RecordTree tree_;
  uint8_t value_[kPeopleValueLength] = {};
};

}  // namespace

std::unique_ptr<KvStore> MakeEngineStore(Medium medium, const std::string& dir) {
  if (medium == Medium::kMemory) return std::make_unique<EngineStore>(PhysicalFile::MakeMemoryOnly());
  auto file = std::make_unique<engine::TransactionalFile>();
  // Opened before EngineStore exists, because its constructor builds the tree on the file.
  const int rc = file->Open(dir + "/bench.vmx", kFileMode, "");
  if (rc != 0) throw std::runtime_error("engine open failed: " + std::to_string(rc));
  return std::make_unique<EngineStore>(std::move(file));
}

// Fixed text, not derived from kFileMode, so a change to the open mode must be repeated here.
const char* EngineFileSettings() {
  return "PhysicalFile open read/write, deny all, create+truncate; Commit = two-phase, "
         "4 x fdatasync";
}

}  // namespace kv::bench
