// The PostgreSQL driver under the workloads, through the runtime's file
// operations exactly as a program uses it: the demo's People declaration
// with its number key made unique, as the table kv_bench_people of the
// server KELVARDO_DATABASE names; every operation outside a transaction is
// one statement the server commits (durable as the server's own settings
// make it), transactions are one server transaction. The store exists only
// when a server is reachable (PostgresBenchAvailable).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/people_store.h"
#include "pgdriver/postgres_driver.h"
#include "pgdriver/pg_connection.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/declarations/owned_declaration.h"
#include "filesvc/declarations/system_declarations.h"
#include "filesvc/transactions/transaction_framing.h"

namespace kv::bench {

namespace {

namespace fs = kv::filesvc;

constexpr int32_t kReadWriteDenyNone = 0x42;
constexpr int32_t kReadOnlyDenyNone = 0x40;
constexpr int32_t kReadOnlyDenyWrite = 0x20;

void Check(const char* what) {
  if (fs::ErrorCode() == 0) return;
  throw std::runtime_error(std::string(what) + ": error " + std::to_string(fs::ErrorCode()) +
                           " " + fs::ErrorText() + " " + fs::FileErrorText());
}

class PostgresPeopleStore final : public PeopleStore {
 public:
  explicit PostgresPeopleStore(const std::string&) : path_("kv_bench_people") {
    const auto demo = fs::MakePeopleDeclaration(pgdriver::PostgresDriverEntry);
    fs::FileDeclaration file = demo->file();
    file.name = path_.c_str();
    file.nameLength = static_cast<int32_t>(path_.size());
    fs::KeyDeclaration names = *demo->key(fs::kPeoNameKey);
    fs::KeyDeclaration number = *demo->key(fs::kPeoRecordIdKey);
    number.attributes = 0;  // unique, case-sensitive
    people_ = std::make_unique<fs::OwnedDeclaration>(
        file, std::vector<fs::KeyDeclaration>{names, number}, std::vector<fs::MemoDeclaration>{});
  }

  ~PostgresPeopleStore() override { fs::Destroy(file(), 0); }

  size_t BulkLoad(std::span<const PeopleRow> rows, Variant variant) override {
    fs::Create(file());
    Check("CREATE");
    Open(kReadWriteDenyNone);
    if (variant == Variant::kStream) {
      fs::Stream(file());
      Check("STREAM");
    } else {
      Logout();
    }
    for (const PeopleRow& row : rows) Add(row);
    if (variant == Variant::kStream) {
      fs::Flush(file());
      Check("FLUSH");
    } else {
      Commit();
    }
    return rows.size();
  }

  size_t AddEach(std::span<const PeopleRow> rows) override {
    Open(kReadWriteDenyNone);
    for (const PeopleRow& row : rows) Add(row);
    return rows.size();
  }

  size_t ReadByNumber(std::span<const int32_t> numbers, Variant variant) override {
    Open(variant == Variant::kDenyWrite ? kReadOnlyDenyWrite : kReadOnlyDenyNone);
    for (const int32_t n : numbers) Get(n);
    return numbers.size();
  }

  size_t ScanByName() override {
    Open(kReadOnlyDenyNone);
    fs::SetKey(nameKey());
    Check("SET");
    size_t count = 0;
    for (;;) {
      fs::Next(file());
      if (fs::ErrorCode() != 0) break;
      ++count;
    }
    if (fs::ErrorCode() != fs::kRecordNotAvailable) Check("NEXT");
    return count;
  }

  size_t UpdateNames(std::span<const PeopleRow> rows, Variant variant) override {
    Open(kReadWriteDenyNone);
    const bool one = variant == Variant::kOneTransaction;
    if (one) Logout();
    for (const PeopleRow& row : rows) {
      Get(row.number);
      SetText(fs::kPeoSurnameOffset, fs::kPeoSurnameLength, row.surname);
      SetText(fs::kPeoGivenNameOffset, fs::kPeoGivenNameLength, row.given);
      fs::Put(file());
      Check("PUT");
    }
    if (one) Commit();
    return rows.size();
  }

  size_t DeleteAll(std::span<const int32_t> numbers) override {
    Open(kReadWriteDenyNone);
    Logout();
    for (const int32_t n : numbers) {
      Get(n);
      fs::Delete(file());
      Check("DELETE");
    }
    Commit();
    return numbers.size();
  }

 private:
  fs::FileDeclaration& file() { return people_->file(); }
  fs::KeyDeclaration& nameKey() { return *people_->key(fs::kPeoNameKey); }
  fs::KeyDeclaration& numberKey() { return *people_->key(fs::kPeoRecordIdKey); }

  void Open(int32_t mode) {
    fs::Open(file(), mode);
    Check("OPEN");
  }
  void Logout() {
    fs::LogoutFiles(0, {&file()});
    Check("LOGOUT");
  }
  void Commit() {
    fs::CommitTransaction();
    Check("COMMIT");
  }

  void SetText(uint32_t offset, uint32_t size, const std::string& text) {
    uint8_t* field = people_->record().data() + offset;
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min<size_t>(size, text.size()));
  }
  void SetNumber(int32_t n) {
    std::memcpy(people_->record().data() + fs::kPeoSysIdOffset, &n, sizeof n);
  }

  void Add(const PeopleRow& row) {
    SetNumber(row.number);
    SetText(fs::kPeoSurnameOffset, fs::kPeoSurnameLength, row.surname);
    SetText(fs::kPeoGivenNameOffset, fs::kPeoGivenNameLength, row.given);
    SetText(fs::kPeoStateOffset, fs::kPeoStateLength, row.state);
    fs::Add(file());
    Check("ADD");
  }
  void Get(int32_t n) {
    SetNumber(n);
    fs::GetFileKey(file(), numberKey());
    Check("GET");
  }

  std::string path_;
  std::unique_ptr<fs::OwnedDeclaration> people_;
};

}  // namespace

std::unique_ptr<PeopleStore> MakePostgresStore(const std::string& dir) {
  return std::make_unique<PostgresPeopleStore>(dir);
}

bool PostgresBenchAvailable() {
  const char* conninfo = std::getenv(pgdriver::kDatabaseVariable);
  if (conninfo == nullptr || *conninfo == '\0') return false;
  pgdriver::PgConnection probe(conninfo);
  return probe.Ready() == 0;
}

}  // namespace kv::bench
