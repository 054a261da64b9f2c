/*
 * Runs the workloads as sequences of file operations that share one record buffer and one error
 * state. A method opens the file, fills the buffer's fields, issues an operation and calls Check,
 * which turns the error state into an exception. Transactions are framed by Logout and Commit;
 * operations outside them stand alone. The constructor derives the declaration all of this works
 * on, and the destructor calls Destroy through it.
 */
#include "bench/runtime_people_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "filesvc/declarations/system_declarations.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/open_mode_bits.h"
#include "filesvc/transactions/transaction_framing.h"

namespace kv::bench {

namespace {

namespace fs = kv::filesvc;

using fs::kReadOnlyDenyNone;
using fs::kReadWriteDenyNone;
constexpr int32_t kReadOnlyDenyWrite = fs::kShareDenyWrite | fs::kAccessRead;

// Reads the error state the last operation left, so it has to follow that operation directly;
// error code 0 means success.
void Check(const char* what) {
  if (fs::ErrorCode() == 0) return;
  throw std::runtime_error(std::string(what) + ": error " + std::to_string(fs::ErrorCode()) +
                           " " + fs::ErrorText() + " " + fs::FileErrorText());
}

}  // namespace

RuntimePeopleStore::RuntimePeopleStore(fs::DriverEntry entry, std::string name)
    : name_(std::move(name)) {
  const auto demo = fs::MakePeopleDeclaration(entry);
  fs::FileDeclaration file = demo->file();
  // file.name points into name_, which is declared before people_ in the class and so outlives it.
  file.name = name_.c_str();
  file.nameLength = static_cast<int32_t>(name_.size());
  fs::KeyDeclaration names = *demo->key(fs::kPeoNameKey);
  fs::KeyDeclaration number = *demo->key(fs::kPeoRecordIdKey);
  number.attributes = 0;  // unique, case-sensitive
  people_ = std::make_unique<fs::OwnedDeclaration>(
      file, std::vector<fs::KeyDeclaration>{names, number}, std::vector<fs::MemoDeclaration>{});
}

// The body runs before the members are destroyed, so the declaration is still there for Destroy.
RuntimePeopleStore::~RuntimePeopleStore() { fs::Destroy(file(), 0); }

size_t RuntimePeopleStore::BulkLoad(std::span<const PeopleRow> rows, Variant variant) {
  fs::Create(file());
  Check("CREATE");
  Open(kReadWriteDenyNone);
  // The stream load runs from STREAM to FLUSH without a transaction; every other variant loads
  // between Logout and Commit.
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

size_t RuntimePeopleStore::AddEach(std::span<const PeopleRow> rows) {
  Open(kReadWriteDenyNone);
  for (const PeopleRow& row : rows) Add(row);
  return rows.size();
}

size_t RuntimePeopleStore::ReadByNumber(std::span<const int32_t> numbers, Variant variant) {
  Open(variant == Variant::kDenyWrite ? kReadOnlyDenyWrite : kReadOnlyDenyNone);
  for (const int32_t n : numbers) Get(n);
  return numbers.size();
}

size_t RuntimePeopleStore::ScanByName() {
  Open(kReadOnlyDenyNone);
  fs::SetKey(nameKey());
  Check("SET");
  size_t count = 0;
  for (;;) {
    fs::Next(file());
    if (fs::ErrorCode() != 0) break;
    ++count;
  }
  // The end of the file also arrives as an error: kRecordNotAvailable is the normal end, and
  // anything else throws.
  if (fs::ErrorCode() != fs::kRecordNotAvailable) Check("NEXT");
  return count;
}

size_t RuntimePeopleStore::UpdateNames(std::span<const PeopleRow> rows, Variant variant) {
  Open(kReadWriteDenyNone);
  const bool one = variant == Variant::kOneTransaction;
  if (one) Logout();
  for (const PeopleRow& row : rows) {
    // Get brings the stored record into the buffer, so fields not set below, such as the state, go
    // back unchanged with the Put.
    Get(row.number);
    SetText(fs::kPeoSurnameOffset, fs::kPeoSurnameLength, row.surname);
    SetText(fs::kPeoGivenNameOffset, fs::kPeoGivenNameLength, row.given);
    fs::Put(file());
    Check("PUT");
  }
  if (one) Commit();
  return rows.size();
}

size_t RuntimePeopleStore::DeleteAll(std::span<const int32_t> numbers) {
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

fs::KeyDeclaration& RuntimePeopleStore::nameKey() { return *people_->key(fs::kPeoNameKey); }
fs::KeyDeclaration& RuntimePeopleStore::numberKey() { return *people_->key(fs::kPeoRecordIdKey); }

void RuntimePeopleStore::Open(int32_t mode) {
  fs::Open(file(), mode);
  Check("OPEN");
}

void RuntimePeopleStore::Logout() {
  fs::LogoutFiles(0, {&file()});
  Check("LOGOUT");
}

void RuntimePeopleStore::Commit() {
  fs::CommitTransaction();
  Check("COMMIT");
}

void RuntimePeopleStore::SetText(uint32_t offset, uint32_t size, const std::string& text) {
  uint8_t* field = people_->record().data() + offset;
  // Blanks go in first, so that a shorter text leaves nothing of the previous one: "Ros" in a
  // field of 5 becomes "Ros" and two blanks. Text longer than the field is cut.
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min<size_t>(size, text.size()));
}

void RuntimePeopleStore::SetNumber(int32_t n) {
  std::memcpy(people_->record().data() + fs::kPeoSysIdOffset, &n, sizeof n);
}

void RuntimePeopleStore::Add(const PeopleRow& row) {
  SetNumber(row.number);
  SetText(fs::kPeoSurnameOffset, fs::kPeoSurnameLength, row.surname);
  SetText(fs::kPeoGivenNameOffset, fs::kPeoGivenNameLength, row.given);
  SetText(fs::kPeoStateOffset, fs::kPeoStateLength, row.state);
  fs::Add(file());
  Check("ADD");
}

// The number goes into the record buffer because the key is looked up from there. A missing number
// leaves an error, so the caller gets an exception.
void RuntimePeopleStore::Get(int32_t n) {
  SetNumber(n);
  fs::GetFileKey(file(), numberKey());
  Check("GET");
}

}  // namespace kv::bench
