// The LMDB adapter: one database, one write transaction per commit.
#include "bench/core/lmdb_store.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "bench/core/people_records.h"

namespace kv::bench {
namespace {

// Runs the bulk load, lookup and per-record commit workloads through LMDB's C API. Construction
// opens the environment and the database handle, which later transactions share. Writes go through
// Begin, Put and a commit, with Check turning error codes into exceptions. The factory picks the
// directory, and the store deletes it on closing only if it was made for that store. The map size
// caps the database at 1 << 30 = 1,073,741,824 bytes; a put that needs more throws.
constexpr size_t kMapSize = size_t{1} << 30;

MDB_val Val(std::span<const uint8_t> bytes) {
  // MDB_val holds a non-const pointer even for input; LMDB only reads through it for these gets
  // and puts.
  return {bytes.size(), const_cast<uint8_t*>(bytes.data())};
}

void Check(int rc, const char* what) {
  if (rc != MDB_SUCCESS) throw std::runtime_error(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
}

class LmdbStore final : public KvStore {
 public:
  // `owned_dir` is removed when the store closes (the tmpfs directory).
  LmdbStore(const std::string& dir, unsigned flags, std::string owned_dir)
      : owned_dir_(std::move(owned_dir)) {
    try {
      Setup(dir, flags);
    } catch (...) {
      // A constructor that throws gets no destructor call, so the environment and the owned
      // directory are released here.
      Close();
      throw;
    }
  }

  ~LmdbStore() override { Close(); }

  void InsertAll(std::span<const KvRecord> records, bool ascending) override {
    MDB_txn* txn = Begin(0);
    // With MDB_APPEND a key that does not sort after the last one is refused with MDB_KEYEXIST, so
    // unsorted input throws.
    const unsigned flags = ascending ? MDB_APPEND : 0;
    for (const KvRecord& r : records) Put(txn, r, flags);
    // Commit frees the transaction even when it fails, so no abort follows.
    Check(mdb_txn_commit(txn), "commit");
  }

  size_t FindAll(std::span<const KvRecord> records) override {
    MDB_txn* txn = Begin(MDB_RDONLY);
    size_t found = 0;
    for (const KvRecord& r : records) {
      MDB_val key = Val(r.key()), value{};
      if (mdb_get(txn, dbi_, &key, &value) != MDB_SUCCESS) continue;
      // The value points into the map and is valid only until the transaction ends; the copy is
      // capped at the buffer's 46 bytes.
      std::memcpy(value_, value.mv_data, std::min(value.mv_size, sizeof value_));
      benchmark::DoNotOptimize(value_);
      ++found;
    }
    mdb_txn_abort(txn);
    return found;
  }

  void InsertEachCommitted(std::span<const KvRecord> records) override {
    for (const KvRecord& r : records) {
      MDB_txn* txn = Begin(0);
      Put(txn, r, 0);
      Check(mdb_txn_commit(txn), "commit");
    }
  }

 private:
  void Setup(const std::string& dir, unsigned flags) {
    Check(mdb_env_create(&env_), "env_create");
    Check(mdb_env_set_mapsize(env_, kMapSize), "set_mapsize");
    Check(mdb_env_open(env_, dir.c_str(), flags, 0644), "env_open");
    MDB_txn* txn = Begin(0);
    if (const int rc = mdb_dbi_open(txn, nullptr, 0, &dbi_); rc != MDB_SUCCESS) {
      // Check throws, so the transaction must be aborted first.
      mdb_txn_abort(txn);
      Check(rc, "dbi_open");
    }
    // Only after this commit can later transactions use dbi_.
    Check(mdb_txn_commit(txn), "commit");
  }

  void Close() {
    if (env_ != nullptr) mdb_env_close(env_);
    env_ = nullptr;
    if (!owned_dir_.empty()) {
      // The error code overload reports a failed removal without throwing, as Close also runs in
      // the destructor.
      std::error_code ignored;
      std::filesystem::remove_all(owned_dir_, ignored);
    }
  }

  MDB_txn* Begin(unsigned flags) {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, flags, &txn), "txn_begin");
    return txn;
  }

  void Put(MDB_txn* txn, const KvRecord& r, unsigned flags) {
    MDB_val key = Val(r.key()), value = Val(r.value());
    const int rc = mdb_put(txn, dbi_, &key, &value, flags);
    if (rc != MDB_SUCCESS) {
      mdb_txn_abort(txn);
      Check(rc, "put");
    }
  }

  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  std::string owned_dir_;
  uint8_t value_[kPeopleValueLength] = {};
};

// A fresh directory on tmpfs for a memory store; empty when there is none.
std::string MakeShmDir() {
  if (!std::filesystem::is_directory("/dev/shm")) return {};
  char name[] = "/dev/shm/kv_core_bench_lmdb_XXXXXX";
  return mkdtemp(name) != nullptr ? std::string(name) : std::string();
}

}  // namespace

std::unique_ptr<KvStore> MakeLmdbStore(Medium medium, const std::string& dir) {
  if (medium == Medium::kFile) return std::make_unique<LmdbStore>(dir, 0u, std::string());
  std::string shm = MakeShmDir();
  // Copied before shm is moved from. When shm is empty the store works in the caller's directory
  // and owns nothing to delete.
  const std::string where = shm.empty() ? dir : shm;
  return std::make_unique<LmdbStore>(where, MDB_NOSYNC | MDB_NOMETASYNC, std::move(shm));
}

std::string LmdbDescription() {
  return std::string(MDB_VERSION_STRING) + "; map 1 GiB; file: default flags (fdatasync per commit); " +
         "memory: /dev/shm with MDB_NOSYNC|MDB_NOMETASYNC; ascending loads with MDB_APPEND";
}

}  // namespace kv::bench
