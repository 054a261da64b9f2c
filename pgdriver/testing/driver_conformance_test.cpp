// The driver conformance suite: the record-level behaviour a program sees,
// written once and run against each driver entry. Where the drivers must
// answer differently, kDifferences below says so, and the tests consult it
// rather than hiding the difference.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "filesvc/transactions/transaction_framing.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_decimal.h"
#include "pgdriver/testing/driver_fixture.h"

namespace kv::pgdriver::test_support {
namespace {

using namespace filesvc;

// Where the drivers differ, in one place (docs/postgres.md explains why):
//   - APPEND: the engine leaves keys to a later BUILD; the server keeps
//     every index current, so an APPEND with a duplicate unique value is 40
//     at once rather than at the BUILD.
//   - Record numbers: neither reuses one, and a refused ADD uses numbers in
//     both, but not the same count: the engine two, the server one.
//   - EMPTY and BUILD: the state rules are the same. Share modes keep
//     other connections out as other processes (driver_sharing_test.cpp).
//   - RECORDS: the engine reads a stored count, the server counts rows.
struct Differences {
  bool appendChecksKeys;
  int32_t numberAfterRefusedAdd;  // after five records and one refused ADD
};
Differences For(const DriverCase& c) {
  return {.appendChecksKeys = c.server, .numberAfterRefusedAdd = c.server ? 7 : 8};
}

// A record of every key kind: LONG, STRING (NOCASE), DECIMAL(7,2)
// descending, REAL, CSTRING (OPT).
constexpr uint32_t kKindsLength = 4 + 10 + 4 + 8 + 6;
constexpr size_t kId = 0, kName = 4, kAmount = 14, kRate = 18, kCode = 26;

std::vector<FieldDeclaration> KindsFields() {
  auto field = [](DataType t, const char* label, int32_t length = 0, uint8_t places = 0) {
    FieldDeclaration f;
    f.type = TypeNumber(t);
    f.label = label;
    f.length = length;
    f.places = places;
    return f;
  };
  return {field(DataType::LONG, "K:ID"), field(DataType::STRING, "K:NAME", 10),
          field(DataType::DECIMAL, "K:AMOUNT", 4, 2), field(DataType::REAL, "K:RATE"),
          field(DataType::CSTRING, "K:CODE", 6)};
}

std::vector<KeySpec> KindsKeys() {
  return {{"K:IDKEY", 0, {+1}},
          {"K:NAMEKEY", kKeyDup | kKeyNocase, {+2, +1}},
          {"K:AMOUNTKEY", kKeyDup, {-3}},
          {"K:RATEKEY", kKeyDup, {+4}},
          {"K:CODEKEY", kKeyOpt, {+5}},
          {"K:MIXKEY", kKeyDup, {-2, +1}}};
}

class ConformanceTest : public DriverTest {
 protected:
  OwnedDeclaration& Kinds() {
    OwnedDeclaration& d = Declare("KINDS", kKindsLength, KindsFields(), KindsKeys());
    kinds_ = &d;
    return d;
  }
  void SetKind(int32_t id, const char* name, const char* amount, double rate, const char* code) {
    std::span<uint8_t> r = kinds_->record();
    std::memcpy(r.data() + kId, &id, 4);
    PutText(r, kName, 10, name);
    ASSERT_TRUE(EncodeDecimalText(DecimalForm::kDecimal, amount, 2, r.subspan(kAmount, 4)));
    std::memcpy(r.data() + kRate, &rate, 8);
    std::memset(r.data() + kCode, 0, 6);
    std::memcpy(r.data() + kCode, code, std::min<size_t>(5, std::strlen(code)));
  }
  int32_t KindId() {
    int32_t id = 0;
    std::memcpy(&id, kinds_->record().data() + kId, 4);
    return id;
  }
  std::string KindAmount() {
    return DecodeDecimalText(DecimalForm::kDecimal, kinds_->record().subspan(kAmount, 4), 2).value_or("?");
  }
  // The ids in the order of a key, read forward or backward.
  std::vector<int32_t> Order(size_t key, bool forward) {
    SetKey(*kinds_->key(key));
    std::vector<int32_t> ids;
    for (int guard = 0; guard < 100; ++guard) {
      if (forward) Next(kinds_->file()); else Previous(kinds_->file());
      if (ErrorCode() != 0) break;
      ids.push_back(KindId());
    }
    EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
    return ids;
  }
  void FillKinds() {
    OpenOrCreate(Kinds().file());
    struct Row { int32_t id; const char* name; const char* amount; double rate; const char* code; };
    const Row rows[] = {{3, "smith", "12.50", -1.5, "B"},  {1, "Brown", "-3.25", 2.0, ""},
                        {4, "SMITH", "100.00", 0.0, "A"},  {2, "adams", "0.00", -0.25, ""},
                        {5, "Smith", "-100.00", 1e10, "C"}};
    for (const Row& r : rows) {
      SetKind(r.id, r.name, r.amount, r.rate, r.code);
      Add(kinds_->file());
      ASSERT_EQ(ErrorCode(), 0) << r.id << ": " << ErrorText() << " " << FileErrorText();
    }
  }
  OwnedDeclaration* kinds_ = nullptr;
};

TEST_P(ConformanceTest, EveryKeyKindReadsInDeclaredOrderBothWays) {
  FillKinds();
  struct Case { size_t key; std::vector<int32_t> forward; };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5}},        // LONG, unique
      {1, {2, 1, 3, 4, 5}},        // STRING NOCASE, then LONG: adams, Brown, smith(3) SMITH(4) Smith(5)
      {2, {4, 3, 2, 1, 5}},        // DECIMAL descending: 100, 12.5, 0, -3.25, -100
      {3, {3, 2, 4, 1, 5}},        // REAL: -1.5, -0.25, 0, 2, 1e10
      {4, {4, 3, 5}},              // CSTRING OPT: blanks left out
      {5, {3, 2, 5, 4, 1}},        // STRING descending, case counts: smith adams Smith SMITH Brown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Order(c.key, true), c.forward) << "key " << c.key;
    EXPECT_EQ(Order(c.key, false), std::vector<int32_t>(c.forward.rbegin(), c.forward.rend()))
        << "key " << c.key;
  }
  EXPECT_EQ(Records(kinds_->file()), 5);
  EXPECT_EQ(RecordsKey(*kinds_->key(4)), 3);
}

TEST_P(ConformanceTest, UniqueKeysRefuseDuplicatesAndChangeNothing) {
  FillKinds();
  struct Case { int32_t id; const char* code; int32_t expected; const char* why; };
  const Case cases[] = {
      {3, "Z", kDuplicateKey, "the LONG key has 3"},
      {9, "A", kDuplicateKey, "the OPT key has A"},
      {9, "", 0, "an OPT key leaves blanks out, so two blanks do not clash"},
  };
  for (const Case& c : cases) {
    SetKind(c.id, "new", "1.00", 0.5, c.code);
    Add(kinds_->file());
    EXPECT_EQ(ErrorCode(), c.expected) << c.why;
    if (c.expected == kDuplicateKey) {
      EXPECT_EQ(ErrorText(), "Creates Duplicate Key");
      GetFilePointer(kinds_->file(), 0);
      EXPECT_EQ(DuplicateKey(*kinds_->key(c.id == 3 ? 0 : 4)), 1) << c.why;
    }
  }
  EXPECT_EQ(Records(kinds_->file()), 6);
  EXPECT_EQ(RecordsKey(*kinds_->key(2)), 6);
}

TEST_P(ConformanceTest, GetBySetAndByPointerAndPosition) {
  FillKinds();
  FileDeclaration& f = kinds_->file();
  SetKind(4, "", "0.00", 0, "");
  GetFileKey(f, *kinds_->key(0));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(GetText(kinds_->record(), kName, 10), "SMITH");
  EXPECT_EQ(KindAmount(), "100.00");
  OperationArguments none;
  const int32_t pointer = static_cast<int32_t>(FileOperation(kOpPOINTERfile, f, none));
  const std::string position = PositionKey(*kinds_->key(1));
  SetKind(7, "none", "0.00", 0, "");
  GetFileKey(f, *kinds_->key(0));
  EXPECT_EQ(ErrorCode(), kRecordNotFound);
  GetFilePointer(f, pointer);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(KindId(), 4);
  // Back to the position by key, then on from it in key order.
  ResetKey(*kinds_->key(1), position);
  Next(f);
  EXPECT_EQ(KindId(), 4);
  Next(f);
  EXPECT_EQ(KindId(), 5);
  // From a value: the first name at or after "SMITH" (NOCASE) going on.
  SetKind(0, "SMITH", "0.00", 0, "");
  SetKeyKey(*kinds_->key(1));
  Next(f);
  EXPECT_EQ(KindId(), 3);
  // Record order: the order of adding, both ways, and from a pointer.
  auto fileOrder = [&](bool forward) {
    std::vector<int32_t> ids;
    SetFile(f);
    while ((forward ? Next(f) : Previous(f)), ErrorCode() == 0) ids.push_back(KindId());
    return ids;
  };
  EXPECT_EQ(fileOrder(true), (std::vector<int32_t>{3, 1, 4, 2, 5}));
  EXPECT_EQ(fileOrder(false), (std::vector<int32_t>{5, 2, 4, 1, 3}));
  SetFilePointer(f, pointer);
  Next(f);
  EXPECT_EQ(KindId(), 4);
  Next(f);
  EXPECT_EQ(KindId(), 2);
  const std::string here = PositionFile(f);
  Next(f);
  ResetFile(f, here);
  Next(f);
  EXPECT_EQ(KindId(), 2);
  // SKIP moves without reading.
  SetKey(*kinds_->key(0));
  Skip(f, 2);
  Next(f);
  EXPECT_EQ(KindId(), 3);
  Previous(f);
  EXPECT_EQ(KindId(), 2);
}

TEST_P(ConformanceTest, PutMovesARecordInKeyOrderAndDeleteRemovesIt) {
  FillKinds();
  FileDeclaration& f = kinds_->file();
  SetKind(2, "", "0", 0, "");
  GetFileKey(f, *kinds_->key(0));
  ASSERT_EQ(ErrorCode(), 0);
  PutText(kinds_->record(), kName, 10, "zeta");
  Put(f);
  ASSERT_EQ(ErrorCode(), 0) << ErrorText() << FileErrorText();
  EXPECT_EQ(Order(1, true), (std::vector<int32_t>{1, 3, 4, 5, 2}));
  // A PUT that would duplicate a unique key is refused and changes nothing.
  SetKind(5, "", "0", 0, "");
  GetFileKey(f, *kinds_->key(0));
  std::memset(kinds_->record().data() + kCode, 0, 6);
  std::memcpy(kinds_->record().data() + kCode, "A", 1);
  Put(f);
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  EXPECT_EQ(Order(4, true), (std::vector<int32_t>{4, 3, 5}));
  SetKind(3, "", "0", 0, "");
  GetFileKey(f, *kinds_->key(0));
  Delete(f);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Records(f), 4);
  EXPECT_EQ(Order(0, true), (std::vector<int32_t>{1, 2, 4, 5}));
  Delete(f);
  EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
}

TEST_P(ConformanceTest, AppendKeepsOrLeavesKeysAsTheDriverSays) {
  FillKinds();
  SetKind(3, "dup", "1.00", 0, "");
  OperationArguments none;
  FileOperation(kOpAPPEND, kinds_->file(), none);
  if (For(GetParam()).appendChecksKeys) {
    EXPECT_EQ(ErrorCode(), kDuplicateKey);
    EXPECT_EQ(Records(kinds_->file()), 5);
  } else {
    EXPECT_EQ(ErrorCode(), 0);
    EXPECT_EQ(Records(kinds_->file()), 6);
  }
}

TEST_P(ConformanceTest, RecordNumbersGoOnAfterARefusedAdd) {
  FillKinds();
  SetKind(3, "again", "1.00", 0, "");
  Add(kinds_->file());
  ASSERT_EQ(ErrorCode(), kDuplicateKey);
  SetKind(6, "new", "1.00", 0, "");
  Add(kinds_->file());
  ASSERT_EQ(ErrorCode(), 0);
  OperationArguments pointer;
  FileOperation(kOpPOINTERfile, kinds_->file(), pointer);
  EXPECT_EQ(pointer.value, For(GetParam()).numberAfterRefusedAdd);
}

TEST_P(ConformanceTest, MemosTravelWithTheirRecord) {
  OwnedDeclaration& d = Declare("NOTES", 2, StatesFields(), {{"N:KEY", 0, {+1}}}, kFileCreate,
                                {{"N:TEXT", 100}});
  OpenOrCreate(d.file());
  auto setMemo = [&](const std::string& text) {
    uint8_t* buffer = d.memo(0)->buffer;
    std::memset(buffer, ' ', 100);
    std::memcpy(buffer, text.data(), text.size());
  };
  auto memo = [&] { return GetText({d.memo(0)->buffer, 100}, 0, 100); };
  PutText(d.record(), 0, 2, "AK");
  setMemo("cold, and far away \xE9t\xE9");
  Add(d.file());
  ASSERT_EQ(ErrorCode(), 0) << FileErrorText();
  PutText(d.record(), 0, 2, "TX");
  setMemo("hot");
  Add(d.file());
  ASSERT_EQ(ErrorCode(), 0);
  setMemo("");
  PutText(d.record(), 0, 2, "AK");
  GetFileKey(d.file(), *d.key(0));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(memo(), "cold, and far away \xE9t\xE9");
  setMemo("changed");
  Put(d.file());
  ASSERT_EQ(ErrorCode(), 0);
  Close(d.file());
  OpenOrCreate(d.file());
  SetKey(*d.key(0));
  Next(d.file());
  EXPECT_EQ(memo(), "changed");
  Next(d.file());
  EXPECT_EQ(memo(), "hot");
}

// The demo's declarations as the program uses them across runs.
TEST_P(ConformanceTest, DemoDeclarationsEndToEnd) {
  OwnedDeclaration& states = States();
  OwnedDeclaration& people = People();
  for (OwnedDeclaration* d : {&states, &people}) {
    Open(d->file(), kReadWriteDenyNone);
    EXPECT_EQ(ErrorCode(), kFileNotFound);
    OpenOrCreate(d->file());
  }
  auto addState = [&](const char* code) {
    PutText(states.record(), kStaStateOffset, kStaStateLength, code);
    return Add(states.file()), ErrorCode();
  };
  EXPECT_EQ(addState("AK"), 0);
  EXPECT_EQ(addState("AK"), kDuplicateKey);
  EXPECT_EQ(ErrorText(), "Creates Duplicate Key");
  // As the file handler names the key: no current record, then each key.
  GetFilePointer(states.file(), 0);
  EXPECT_EQ(DuplicateKey(*states.key(kStaStateKey)), 1);
  EXPECT_EQ(addState("ak"), kDuplicateKey);
  EXPECT_EQ(addState("TX"), 0);
  auto addPerson = [&](int32_t id, const char* surname, const char* given, const char* state) {
    std::span<uint8_t> r = people.record();
    std::memcpy(r.data() + kPeoSysIdOffset, &id, 4);
    PutText(r, kPeoSurnameOffset, kPeoSurnameLength, surname);
    PutText(r, kPeoGivenNameOffset, kPeoGivenNameLength, given);
    PutText(r, kPeoStateOffset, kPeoStateLength, state);
    Add(people.file());
    EXPECT_EQ(ErrorCode(), 0) << surname;
  };
  addPerson(1, "smith", "ann", "AK");
  addPerson(2, "Brown", "Gus", "ZZ");
  addPerson(3, "SMITH", "Ann", "TX");
  addPerson(4, "jones", "hana", "TX");
  Close(states.file());
  Close(people.file());

  OpenOrCreate(states.file());
  OpenOrCreate(people.file());
  EXPECT_EQ(addState("tX"), kDuplicateKey);
  EXPECT_EQ(Records(states.file()), 2);
  PutText(states.record(), kStaStateOffset, kStaStateLength, "ak");
  GetFileKey(states.file(), *states.key(kStaStateKey));
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(GetText(states.record(), kStaStateOffset, kStaStateLength), "AK");
  SetKey(*people.key(kPeoNameKey));
  std::vector<int32_t> ids;
  while (Next(people.file()), ErrorCode() == 0) {
    int32_t id = 0;
    std::memcpy(&id, people.record().data(), 4);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 4, 1, 3}));
}

TEST_P(ConformanceTest, ChangedDeclarationIs47WithTheSameTexts) {
  OwnedDeclaration& first = Declare("CHANGED", kKindsLength, KindsFields(), KindsKeys());
  OpenOrCreate(first.file());
  Close(first.file());
  struct Case { const char* what; std::vector<KeySpec> keys; const char* code; };
  std::vector<KeySpec> dup = KindsKeys();
  dup[0].attributes = kKeyDup;
  std::vector<KeySpec> fewer = KindsKeys();
  fewer.pop_back();
  const Case cases[] = {
      {"a unique key made DUP", dup, "KEY : 1 : ATTRIBUTE : D00001"},
      {"a key left out", fewer, "FILE : 0 : KEYS : D00001"},
  };
  for (const Case& c : cases) {
    OwnedDeclaration& second = Declare("CHANGED", kKindsLength, KindsFields(), c.keys);
    Open(second.file(), kReadWriteDenyNone);
    EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration) << c.what;
    EXPECT_EQ(FileErrorCode(), c.code) << c.what;
  }
  // A changed field type.
  std::vector<FieldDeclaration> fields = KindsFields();
  fields[0].type = TypeNumber(DataType::ULONG);
  OwnedDeclaration& third = Declare("CHANGED", kKindsLength, fields, KindsKeys());
  Open(third.file(), kReadWriteDenyNone);
  EXPECT_EQ(ErrorCode(), kInvalidRecordDeclaration);
  EXPECT_EQ(FileErrorCode(), "FIELD : 1 : TYPE : D00001");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConformanceTest, ::testing::Values(kVelmarix, kPostgres), CaseName);

}  // namespace
}  // namespace kv::pgdriver::test_support
