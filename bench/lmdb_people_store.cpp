// LMDB under the workloads: two databases in one environment, the records by
// number (the 46-byte People record as value) and a name index with
// duplicates (upper-case "SURNAME GIVEN" to the number), default durable
// commits. Reads by key run in one read transaction, or (the "lmdb-txn"
// store) in one read transaction each.
#include <lmdb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/people_store.h"

namespace kv::bench {

namespace {

constexpr size_t kRecordLength = 46;
constexpr size_t kMapSize = size_t{8} << 30;

void Ok(int rc, const char* what) {
  if (rc != MDB_SUCCESS) throw std::runtime_error(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
}

// Numbers are stored big-endian so that keys sort by number.
std::array<uint8_t, 4> NumberKey(int32_t n) {
  // The cast keeps the shifts free of sign extension. LMDB compares keys byte by byte by default,
  // so 258, stored as 00 00 01 02, sorts after 2, stored as 00 00 00 02.
  const auto u = static_cast<uint32_t>(n);
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u)};
}

std::string NameKey(const std::string& surname, const std::string& given) {
  std::string key = surname + " " + given;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
  return key;
}

// Bytes 0 to 3 hold the number in the machine's own byte order, 4 to 23 the surname, 24 to 43 the
// given name and 44 to 45 the state. Shorter text keeps the blanks of the fill; longer text is cut
// at the field.
std::array<uint8_t, kRecordLength> Record(const PeopleRow& row) {
  std::array<uint8_t, kRecordLength> r;
  r.fill(' ');
  std::memcpy(r.data(), &row.number, 4);
  std::memcpy(r.data() + 4, row.surname.data(), std::min<size_t>(20, row.surname.size()));
  std::memcpy(r.data() + 24, row.given.data(), std::min<size_t>(20, row.given.size()));
  std::memcpy(r.data() + 44, row.state.data(), std::min<size_t>(2, row.state.size()));
  return r;
}

std::string Trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  // For a field of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

MDB_val Val(const void* p, size_t n) { return MDB_val{n, const_cast<void*>(p)}; }

// Owns one LMDB transaction. Without a Commit the destructor aborts it, so an exception between
// begin and commit leaves no change behind; read transactions are ended this way too.
class Txn {
 public:
  Txn(MDB_env* env, bool read_only) {
    Ok(mdb_txn_begin(env, nullptr, read_only ? MDB_RDONLY : 0, &txn_), "txn_begin");
  }
  ~Txn() {
    if (txn_ != nullptr) mdb_txn_abort(txn_);
  }
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  MDB_txn* get() const { return txn_; }
  void Commit() {
    const int rc = mdb_txn_commit(txn_);
    // mdb_txn_commit frees the handle even when it fails. It is cleared before Ok can throw, or
    // the destructor would abort a freed transaction.
    txn_ = nullptr;
    Ok(rc, "commit");
  }

 private:
  MDB_txn* txn_ = nullptr;
};

class LmdbPeopleStore final : public PeopleStore {
 public:
  LmdbPeopleStore(const std::string& dir, bool read_txn_per_read) : read_txn_per_read_(read_txn_per_read) {
    Ok(mdb_env_create(&env_), "env_create");
    Ok(mdb_env_set_maxdbs(env_, 2), "set_maxdbs");
    Ok(mdb_env_set_mapsize(env_, kMapSize), "set_mapsize");
    Ok(mdb_env_open(env_, dir.c_str(), 0, 0644), "env_open");
    // Handles opened in this transaction become usable by later ones when it commits. MDB_CREATE
    // makes a database that is missing and opens one that is already there.
    Txn txn(env_, false);
    Ok(mdb_dbi_open(txn.get(), "records", MDB_CREATE, &records_), "dbi records");
    Ok(mdb_dbi_open(txn.get(), "names", MDB_CREATE | MDB_DUPSORT, &names_), "dbi names");
    txn.Commit();
  }
  ~LmdbPeopleStore() override { mdb_env_close(env_); }

  size_t BulkLoad(std::span<const PeopleRow> rows, Variant) override {
    Txn txn(env_, false);
    for (const PeopleRow& row : rows) Put(txn, row);
    txn.Commit();
    return rows.size();
  }

  size_t AddEach(std::span<const PeopleRow> rows) override {
    for (const PeopleRow& row : rows) {
      Txn txn(env_, false);
      Put(txn, row);
      txn.Commit();
    }
    return rows.size();
  }

  size_t ReadByNumber(std::span<const int32_t> numbers, Variant) override {
    std::array<uint8_t, kRecordLength> out;
    if (read_txn_per_read_) {
      for (const int32_t n : numbers) {
        Txn txn(env_, true);
        Get(txn, n, out.data());
      }
      return numbers.size();
    }
    Txn txn(env_, true);
    for (const int32_t n : numbers) Get(txn, n, out.data());
    return numbers.size();
  }

  size_t ScanByName() override {
    Txn txn(env_, true);
    MDB_cursor* cursor = nullptr;
    Ok(mdb_cursor_open(txn.get(), names_, &cursor), "cursor_open");
    std::array<uint8_t, kRecordLength> out;
    size_t count = 0;
    MDB_val key;
    MDB_val value;
    // MDB_NEXT steps through the duplicates of a key before moving on, so a name shared by three
    // numbers counts three times.
    for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == MDB_SUCCESS;
         rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
      MDB_val rkey = value;
      MDB_val record;
      Ok(mdb_get(txn.get(), records_, &rkey, &record), "get by name");
      std::memcpy(out.data(), record.mv_data, kRecordLength);
      ++count;
    }
    mdb_cursor_close(cursor);
    return count;
  }

  size_t UpdateNames(std::span<const PeopleRow> rows, Variant variant) override {
    const bool one = variant == Variant::kOneTransaction;
    std::unique_ptr<Txn> txn = one ? std::make_unique<Txn>(env_, false) : nullptr;
    for (const PeopleRow& row : rows) {
      // make_unique begins the new transaction before the assignment destroys the previous Txn.
      // That works because the previous one was committed in its own pass: LMDB allows one write
      // transaction at a time.
      if (!one) txn = std::make_unique<Txn>(env_, false);
      Update(*txn, row);
      if (!one) txn->Commit();
    }
    if (one) txn->Commit();
    return rows.size();
  }

  size_t DeleteAll(std::span<const int32_t> numbers) override {
    Txn txn(env_, false);
    std::array<uint8_t, kRecordLength> old;
    for (const int32_t n : numbers) {
      Get(txn, n, old.data());
      const auto key = NumberKey(n);
      DeleteName(txn, old.data(), key);
      MDB_val k = Val(key.data(), key.size());
      Ok(mdb_del(txn.get(), records_, &k, nullptr), "del record");
    }
    txn.Commit();
    return numbers.size();
  }

 private:
  void Put(Txn& txn, const PeopleRow& row) {
    const auto key = NumberKey(row.number);
    const auto record = Record(row);
    MDB_val k = Val(key.data(), key.size());
    MDB_val v = Val(record.data(), record.size());
    // MDB_NOOVERWRITE makes a number that is already present fail with MDB_KEYEXIST, so a repeated
    // load throws rather than replacing records.
    Ok(mdb_put(txn.get(), records_, &k, &v, MDB_NOOVERWRITE), "put record");
    const std::string name = NameKey(row.surname, row.given);
    MDB_val nk = Val(name.data(), name.size());
    MDB_val nv = Val(key.data(), key.size());
    Ok(mdb_put(txn.get(), names_, &nk, &nv, 0), "put name");
  }

  void Get(Txn& txn, int32_t n, uint8_t* out) {
    const auto key = NumberKey(n);
    MDB_val k = Val(key.data(), key.size());
    MDB_val v;
    Ok(mdb_get(txn.get(), records_, &k, &v), "get");
    // The value points into LMDB's map and is valid only until the next write or the end of the
    // transaction, so it is copied out.
    std::memcpy(out, v.mv_data, kRecordLength);
  }

  // Rebuilds the index key from the record's stored fields. It matches the key Put made as long as
  // names have at most 20 characters and no trailing blanks, as those of PeopleRows do.
  void DeleteName(Txn& txn, const uint8_t* record, const std::array<uint8_t, 4>& key) {
    const std::string name = NameKey(Trimmed(record + 4, 20), Trimmed(record + 24, 20));
    MDB_val nk = Val(name.data(), name.size());
    MDB_val nv = Val(key.data(), key.size());
    // Passing the number as data removes just this pair; a null here would drop every number under
    // the name.
    Ok(mdb_del(txn.get(), names_, &nk, &nv), "del name");
  }

  void Update(Txn& txn, const PeopleRow& row) {
    std::array<uint8_t, kRecordLength> record;
    Get(txn, row.number, record.data());
    const auto key = NumberKey(row.number);
    // This must run before the buffer is changed, because the old name is read from it.
    DeleteName(txn, record.data(), key);
    // Blanks both 20-byte name fields, so a shorter new name leaves no tail of the old one; number
    // and state stay.
    std::memset(record.data() + 4, ' ', 40);
    std::memcpy(record.data() + 4, row.surname.data(), std::min<size_t>(20, row.surname.size()));
    std::memcpy(record.data() + 24, row.given.data(), std::min<size_t>(20, row.given.size()));
    MDB_val k = Val(key.data(), key.size());
    MDB_val v = Val(record.data(), record.size());
    Ok(mdb_put(txn.get(), records_, &k, &v, 0), "put record");
    const std::string name = NameKey(row.surname, row.given);
    MDB_val nk = Val(name.data(), name.size());
    MDB_val nv = Val(key.data(), key.size());
    Ok(mdb_put(txn.get(), names_, &nk, &nv, 0), "put name");
  }

  bool read_txn_per_read_;
  MDB_env* env_ = nullptr;
  MDB_dbi records_ = 0;
  MDB_dbi names_ = 0;
};

}  // namespace

std::unique_ptr<PeopleStore> MakeLmdbStore(const std::string& dir, bool read_txn_per_read) {
  return std::make_unique<LmdbPeopleStore>(dir, read_txn_per_read);
}

}  // namespace kv::bench
