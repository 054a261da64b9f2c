#include "engine/table/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/store/record_catalogue.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/packed_decimal.h"
#include "platform/charset.h"

namespace kv::engine {
namespace {

using Bytes = std::vector<uint8_t>;
using filesvc::CollationTables;
using filesvc::DataType;

uint8_t T(DataType t) { return filesvc::TypeNumber(t); }

KeyComponentField Field(DataType type, uint32_t size, bool descending = false) {
  return {T(type), 0, size, 0, descending};
}

Bytes Encode(const KeyComponentField& c, const Bytes& field, const CollationTables& tables,
             bool nocase = false, bool oem = false) {
  Bytes out(c.size, 0xEE);
  EncodeComponent(c, field.data(), out.data(), tables, nocase, oem);
  return out;
}

Bytes Encode(const KeyComponentField& c, const Bytes& field) {
  return Encode(c, field, filesvc::InitialCollationTables());
}

template <typename V>
Bytes LittleEndian(V v) {
  Bytes b(sizeof(V));
  std::memcpy(b.data(), &v, sizeof(V));
  return b;
}

// Encodes every value ascending and descending, sorts the encodings
// bytewise, and expects the values to come out in their own order (reversed
// for descending); values that are equal must encode equally.
template <typename V>
void ExpectKeyOrder(DataType type, uint32_t size, const std::vector<V>& values,
                    const std::function<Bytes(const V&)>& to_field,
                    const std::function<bool(const V&, const V&)>& less) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    const KeyComponentField c = Field(type, size, descending);
    std::vector<std::pair<Bytes, size_t>> encoded;
    for (size_t i = 0; i < values.size(); ++i) encoded.push_back({Encode(c, to_field(values[i])), i});
    std::sort(encoded.begin(), encoded.end());
    for (size_t k = 1; k < encoded.size(); ++k) {
      const V& a = values[encoded[k - 1].second];
      const V& b = values[encoded[k].second];
      const bool same_value = !less(a, b) && !less(b, a);
      if (encoded[k - 1].first == encoded[k].first) {
        EXPECT_TRUE(same_value) << "position " << k;
      } else {
        EXPECT_TRUE(descending ? less(b, a) : less(a, b)) << "position " << k;
      }
    }
  }
}

template <typename I>
std::vector<I> IntegerSamples(std::mt19937_64& rng) {
  std::vector<I> v = {std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), 0, 1,
                      static_cast<I>(std::numeric_limits<I>::max() / 2)};
  if (std::is_signed_v<I>) v.push_back(static_cast<I>(-1));
  std::uniform_int_distribution<long long> d(std::numeric_limits<I>::min(),
                                             std::numeric_limits<I>::max());
  for (int i = 0; i < 300; ++i) v.push_back(static_cast<I>(d(rng)));
  v.push_back(v[7]);  // a repeated value
  return v;
}

TEST(KeyEncodingTest, LongMinusOneZeroOneEncodeAndSortAsTheValues) {
  const KeyComponentField c = Field(DataType::LONG, 4);
  EXPECT_EQ(Encode(c, LittleEndian<int32_t>(-1)), (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Encode(c, LittleEndian<int32_t>(0)), (Bytes{0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Encode(c, LittleEndian<int32_t>(1)), (Bytes{0x80, 0x00, 0x00, 0x01}));
  const KeyComponentField d = Field(DataType::LONG, 4, true);
  EXPECT_LT(Encode(d, LittleEndian<int32_t>(1)), Encode(d, LittleEndian<int32_t>(0)));
  EXPECT_LT(Encode(d, LittleEndian<int32_t>(0)), Encode(d, LittleEndian<int32_t>(-1)));
}

TEST(KeyEncodingTest, IntegerTypesSortAsTheirValues) {
  std::mt19937_64 rng(11);
  const auto lt = [](const auto& a, const auto& b) { return a < b; };
  ExpectKeyOrder<int16_t>(DataType::SHORT, 2, IntegerSamples<int16_t>(rng), LittleEndian<int16_t>, lt);
  ExpectKeyOrder<uint16_t>(DataType::USHORT, 2, IntegerSamples<uint16_t>(rng), LittleEndian<uint16_t>, lt);
  ExpectKeyOrder<int32_t>(DataType::LONG, 4, IntegerSamples<int32_t>(rng), LittleEndian<int32_t>, lt);
  ExpectKeyOrder<uint32_t>(DataType::ULONG, 4, IntegerSamples<uint32_t>(rng), LittleEndian<uint32_t>, lt);
  ExpectKeyOrder<uint8_t>(DataType::BYTE, 1, IntegerSamples<uint8_t>(rng), LittleEndian<uint8_t>, lt);
}

TEST(KeyEncodingTest, DatesAndTimesSortChronologically) {
  std::mt19937_64 rng(12);
  using filesvc::CalendarDate;
  using filesvc::TimeOfDay;
  std::vector<CalendarDate> dates = {{0, 0, 0}, {9999, 12, 31}, {2024, 2, 29}, {2024, 2, 28},
                                     {1999, 12, 31}, {2000, 1, 1}};
  std::uniform_int_distribution<int> y(0, 9999), m(1, 12), d(1, 31);
  for (int i = 0; i < 200; ++i) {
    dates.push_back({static_cast<uint16_t>(y(rng)), static_cast<uint8_t>(m(rng)),
                     static_cast<uint8_t>(d(rng))});
  }
  ExpectKeyOrder<CalendarDate>(
      DataType::DATE, 4, dates,
      [](const CalendarDate& v) {
        Bytes b(4);
        filesvc::WritePacked(filesvc::PackDate(v), b.data());
        return b;
      },
      [](const CalendarDate& a, const CalendarDate& b) {
        return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
      });

  std::vector<TimeOfDay> times = {{0, 0, 0, 0}, {23, 59, 59, 99}, {13, 5, 0, 25}, {0, 0, 1, 0}};
  std::uniform_int_distribution<int> h(0, 23), mi(0, 59), cc(0, 99);
  for (int i = 0; i < 200; ++i) {
    times.push_back({static_cast<uint8_t>(h(rng)), static_cast<uint8_t>(mi(rng)),
                     static_cast<uint8_t>(mi(rng)), static_cast<uint8_t>(cc(rng))});
  }
  ExpectKeyOrder<TimeOfDay>(
      DataType::TIME, 4, times,
      [](const TimeOfDay& v) {
        Bytes b(4);
        filesvc::WritePacked(filesvc::PackTime(v), b.data());
        return b;
      },
      [](const TimeOfDay& a, const TimeOfDay& b) {
        return std::tie(a.hours, a.minutes, a.seconds, a.hundredths) <
               std::tie(b.hours, b.minutes, b.seconds, b.hundredths);
      });
}

// IEEE values sort numerically; negative zero sorts just below zero.
template <typename F>
bool FloatLess(const F& a, const F& b) {
  if (a == b) return std::signbit(a) && !std::signbit(b);
  return a < b;
}

template <typename F>
std::vector<F> FloatSamples(std::mt19937_64& rng) {
  using L = std::numeric_limits<F>;
  std::vector<F> v = {0, -F(0), 1, -1, L::max(), L::lowest(), L::min(), -L::min(),
                      L::denorm_min(), -L::denorm_min(), L::infinity(), -L::infinity(),
                      F(0.25), F(-1.5), F(1e10), F(-0.0025)};
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> exp(L::min_exponent, L::max_exponent - 1);
  for (int i = 0; i < 300; ++i) v.push_back(static_cast<F>(std::ldexp(mant(rng), exp(rng))));
  v.push_back(v[20]);
  return v;
}

TEST(KeyEncodingTest, FloatingTypesSortNumerically) {
  std::mt19937_64 rng(13);
  ExpectKeyOrder<float>(DataType::SREAL, 4, FloatSamples<float>(rng), LittleEndian<float>,
                        FloatLess<float>);
  ExpectKeyOrder<double>(DataType::REAL, 8, FloatSamples<double>(rng), LittleEndian<double>,
                         FloatLess<double>);
}

TEST(KeyEncodingTest, DecimalsSortAsTheirValues) {
  std::mt19937_64 rng(14);
  for (uint32_t size : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(size);
    const uint32_t digits = filesvc::DecimalDigits(size);
    int64_t limit = 1;
    for (uint32_t i = 0; i < digits; ++i) limit *= 10;
    --limit;
    std::vector<int64_t> values = {0, 1, -1, limit, -limit};
    std::uniform_int_distribution<int64_t> d(-limit, limit);
    for (int i = 0; i < 200; ++i) values.push_back(d(rng));
    ExpectKeyOrder<int64_t>(
        DataType::DECIMAL, size, values,
        [size](const int64_t& v) {
          Bytes b(size);
          EXPECT_TRUE(filesvc::EncodeDecimal(filesvc::DecimalForm::kDecimal, v, b));
          return b;
        },
        [](const int64_t& a, const int64_t& b) { return a < b; });
  }
}

TEST(KeyEncodingTest, DecimalRuleGivesTheDocumentedBytes) {
  // -12.34 with 2 places in 3 bytes is F0 12 34: the sign nibble cleared,
  // 0x80 subtracted from the first byte, then every byte inverted.
  const KeyComponentField c = Field(DataType::DECIMAL, 3);
  EXPECT_EQ(Encode(c, Bytes{0xF0, 0x12, 0x34}), (Bytes{0x7F, 0xED, 0xCB}));
  EXPECT_EQ(Encode(c, Bytes{0x00, 0x12, 0x34}), (Bytes{0x80, 0x12, 0x34}));
  // Descending cancels the inversion of a negative value.
  EXPECT_EQ(Encode(Field(DataType::DECIMAL, 3, true), Bytes{0xF0, 0x12, 0x34}),
            (Bytes{0x80, 0x12, 0x34}));
}

TEST(KeyEncodingTest, ReversibleTypesDecodeBackToTheirField) {
  std::mt19937_64 rng(15);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::vector<std::pair<DataType, uint32_t>> types = {
      {DataType::BYTE, 1},    {DataType::SHORT, 2},  {DataType::USHORT, 2},
      {DataType::DATE, 4},    {DataType::TIME, 4},   {DataType::LONG, 4},
      {DataType::ULONG, 4},   {DataType::SREAL, 4},  {DataType::REAL, 8},
      {DataType::DECIMAL, 5}, {DataType::PDECIMAL, 3}, {DataType::BFLOAT4, 4},
      {DataType::BFLOAT8, 8}};
  for (const auto& [type, size] : types) {
    for (bool descending : {false, true}) {
      const KeyComponentField c = Field(type, size, descending);
      for (int i = 0; i < 50; ++i) {
        Bytes field(size);
        for (auto& b : field) b = static_cast<uint8_t>(byte(rng));
        if (type == DataType::DECIMAL) field[0] = (i % 2 ? 0xF0 : 0x00) | (field[0] & 0x0F);
        const Bytes encoded = Encode(c, field);
        Bytes back(size, 0xEE);
        ASSERT_TRUE(DecodeComponent(c, encoded.data(), back.data()));
        EXPECT_EQ(back, field) << filesvc::DataTypeName(filesvc::TypeNumber(type));
      }
    }
  }
  Bytes out(4);
  EXPECT_FALSE(DecodeComponent(Field(DataType::STRING, 4), Bytes(4, 'a').data(), out.data()));
}

std::vector<std::string> SortedByKey(const std::vector<std::string>& words,
                                     const KeyComponentField& c, const CollationTables& tables,
                                     bool nocase, bool oem = false) {
  std::vector<std::pair<Bytes, std::string>> encoded;
  for (const std::string& w : words) {
    Bytes field(c.size, ' ');
    std::memcpy(field.data(), w.data(), std::min<size_t>(w.size(), c.size));
    encoded.push_back({Encode(c, field, tables, nocase, oem), w});
  }
  std::stable_sort(encoded.begin(), encoded.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& e : encoded) out.push_back(e.second);
  return out;
}

TEST(KeyEncodingTest, StringsSortByTheirPaddedBytesAndNocaseFoldsCase) {
  const CollationTables initial = filesvc::InitialCollationTables();
  const KeyComponentField c = Field(DataType::STRING, 6);
  EXPECT_EQ(SortedByKey({"b", "abc", "B", "ab", "Z", "a"}, c, initial, false),
            (std::vector<std::string>{"B", "Z", "a", "ab", "abc", "b"}));
  EXPECT_EQ(SortedByKey({"Tarrow", "Ebb", "tarrow"}, c, initial, true),
            (std::vector<std::string>{"Ebb", "Tarrow", "tarrow"}));
  const auto key = [&](const std::string& w, bool nocase) {
    Bytes field(6, ' ');
    std::memcpy(field.data(), w.data(), w.size());
    return Encode(c, field, initial, nocase);
  };
  EXPECT_EQ(key("TARROW", true), key("tarrow", true));
  EXPECT_NE(key("TARROW", false), key("tarrow", false));
  EXPECT_EQ(SortedByKey({"b", "abc", "B", "ab"}, Field(DataType::STRING, 6, true), initial, false),
            (std::vector<std::string>{"b", "abc", "ab", "B"}));
}

// A table whose sequence puts b before a and whose ß sorts as "ss".
CollationTables SwappedWithDigraph() {
  CollationTables t = filesvc::InitialCollationTables();
  std::swap(t.collation['a'], t.collation['b']);
  std::swap(t.oemCollation['a'], t.oemCollation['b']);
  t.digraphs[0] = {0xDF, 's', 's', 0};
  t.oemDigraphs[0] = {platform::AnsiToOemChar(0xDF), 's', 's', 0};
  return t;
}

TEST(KeyEncodingTest, StringsFollowTheTablesSequenceAndDigraphs) {
  const CollationTables t = SwappedWithDigraph();
  const KeyComponentField c = Field(DataType::STRING, 6);
  EXPECT_EQ(SortedByKey({"abba", "a", "BAAB", "b", "Ma\xDF" "a", "mast"}, c, t, true),
            (std::vector<std::string>{"b", "BAAB", "a", "abba", "Ma\xDF" "a", "mast"}));
  Bytes a(6, ' '), b(6, ' ');
  std::memcpy(a.data(), "Ma\xDF" "a", 4);
  std::memcpy(b.data(), "massa", 5);
  EXPECT_EQ(Encode(c, a, t, true), Encode(c, b, t, true));
}

TEST(KeyEncodingTest, OemTablesConvertToTheOemSetAndUseItsCollation) {
  CollationTables t = filesvc::InitialCollationTables();
  t.caseTable[0xC9] = 0xE9;  // É <-> é
  t.caseTable[0xE9] = 0xC9;
  t.classTable[0xC9] = filesvc::kClassUpper;
  t.classTable[0xE9] = filesvc::kClassLower;
  const KeyComponentField c = Field(DataType::STRING, 5);
  const Bytes evian = {0xC9, 'v', 'i', 'a', 'n'};
  const Bytes key = Encode(c, evian, t, true, true);
  EXPECT_EQ(key[0], platform::AnsiToOemChar(0xE9));
  EXPECT_EQ(Bytes(key.begin() + 1, key.end()), (Bytes{'v', 'i', 'a', 'n'}));
  t.oemCollation[platform::AnsiToOemChar(0xE9)] = 'e';  // now é weighs as e
  EXPECT_EQ(Encode(c, evian, t, true, true), (Bytes{'e', 'v', 'i', 'a', 'n'}));
  // Without the OEM flag the program's own collation applies.
  EXPECT_EQ(Encode(c, evian, t, true, false)[0], 0xE9);
}

TEST(KeyEncodingTest, CstringAndPstringKeepOnlyTheirText) {
  const CollationTables initial = filesvc::InitialCollationTables();
  const KeyComponentField cs = Field(DataType::CSTRING, 6);
  EXPECT_EQ(Encode(cs, Bytes{'a', 'b', 0, 'x', 'y', 'z'}), (Bytes{'a', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(Encode(cs, Bytes{'a', 'b', 'c', 'd', 'e', 'f'}), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
  EXPECT_EQ(SortedByKey({"abc", "ab", "b", "a"}, cs, initial, false),
            (std::vector<std::string>{"a", "ab", "abc", "b"}));
  const KeyComponentField ps = Field(DataType::PSTRING, 6);
  EXPECT_EQ(Encode(ps, Bytes{2, 'A', 'b', 'x', 'y', 'z'}), (Bytes{'A', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(Encode(ps, Bytes{2, 'A', 'b', 'x', 'y', 'z'}, initial, true),
            (Bytes{'a', 'b', 0, 0, 0, 0}));
  // A length byte beyond the field takes the field's text and no more.
  EXPECT_EQ(Encode(ps, Bytes{200, 'a', 'b', 'c', 'd', 'e'}), (Bytes{'a', 'b', 'c', 'd', 'e', 0}));
  EXPECT_EQ(Encode(ps, Bytes{0, 'a', 'b', 'c', 'd', 'e'}), Bytes(6, 0));
}

TEST(KeyEncodingTest, OptEmptinessDependsOnTheType) {
  struct Case {
    DataType type;
    Bytes field;
    bool empty;
  };
  const std::vector<Case> cases = {
      {DataType::STRING, Bytes(3, ' '), true},     {DataType::STRING, {' ', ' ', 'x'}, false},
      {DataType::STRING, Bytes(3, 0), false},      {DataType::GROUP, Bytes(3, ' '), true},
      {DataType::CSTRING, {0, 'x', 'y'}, true},    {DataType::CSTRING, {' ', 0, 0}, false},
      {DataType::PSTRING, {0, 'x', 'y'}, true},    {DataType::PSTRING, {1, ' ', 0}, false},
      {DataType::LONG, Bytes(4, 0), true},         {DataType::LONG, {0, 0, 0, 1}, false},
      {DataType::REAL, Bytes(8, 0), true},         {DataType::DECIMAL, {0xF0, 0}, false},
      {DataType::BYTE, Bytes{0}, true},
  };
  for (const Case& c : cases) {
    const KeyComponentField f = Field(c.type, static_cast<uint32_t>(c.field.size()));
    EXPECT_EQ(ComponentIsEmpty(f, c.field.data()), c.empty)
        << filesvc::DataTypeName(filesvc::TypeNumber(c.type)) << " "
        << testing::PrintToString(c.field);
  }
}

class KeyEncoderTest : public testing::Test {
 protected:
  const CollationTables tables_ = filesvc::InitialCollationTables();
  // A record: SHORT qty at 0, USHORT bin at 2, STRING(3) name at 4.
  static Bytes Record(int16_t qty, uint16_t bin, const std::string& name) {
    Bytes r(7, ' ');
    std::memcpy(r.data(), &qty, 2);
    std::memcpy(r.data() + 2, &bin, 2);
    std::memcpy(r.data() + 4, name.data(), std::min<size_t>(3, name.size()));
    return r;
  }
  KeyEncoder Make(uint8_t attributes, std::vector<KeyComponentField> components) {
    auto e = KeyEncoder::Make(0x0A0B0C0D, 3, attributes, std::move(components), 7, tables_, false);
    EXPECT_TRUE(e.has_value());
    return *e;
  }
};

TEST_F(KeyEncoderTest, UniqueEntriesCarryRAsDataAndDupEntriesEndTheirKeyWithIt) {
  const std::vector<KeyComponentField> qty = {{T(DataType::SHORT), 0, 2, 0, false}};
  const KeyEncoder unique = Make(0, qty);
  Bytes entry;
  ASSERT_TRUE(unique.MakeEntry(Record(5, 0, ""), 0x01020304, &entry));
  EXPECT_EQ(entry, (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 3, 0x80, 0x05, 1, 2, 3, 4}));
  EXPECT_EQ(unique.entry_key_length(), 7u);
  EXPECT_EQ(unique.entry_length(), 11u);
  EXPECT_EQ(KeyEntryRecordNumber(std::span(entry).first(7), std::span(entry).subspan(7)),
            0x01020304u);

  const KeyEncoder dup = Make(kKeyAttrDup, qty);
  ASSERT_TRUE(dup.MakeEntry(Record(5, 0, ""), 0x01020304, &entry));
  EXPECT_EQ(dup.entry_key_length(), entry.size());
  EXPECT_EQ(KeyEntryRecordNumber(entry, {}), 0x01020304u);
  EXPECT_EQ(Bytes(dup.EntryComponents(entry).begin(), dup.EntryComponents(entry).end()),
            (Bytes{0x80, 0x05}));
  entry[4] = 4;  // another key's entry
  EXPECT_TRUE(dup.EntryComponents(entry).empty());

  // An index allows duplicates even without the DUP bit.
  const KeyEncoder index = Make(kKeyAttrIndex, qty);
  EXPECT_TRUE(index.dup());
  EXPECT_EQ(index.entry_key_length(), dup.entry_key_length());
}

TEST_F(KeyEncoderTest, MixedDirectionsSortAsTheTupleAndDupByRecordNumber) {
  // qty descending, then bin ascending, then (DUP) the record number.
  const KeyEncoder e = Make(kKeyAttrDup, {{T(DataType::SHORT), 0, 2, 0, true},
                                          {T(DataType::USHORT), 2, 2, 0, false}});
  struct Row {
    int16_t qty;
    uint16_t bin;
    uint32_t r;
  };
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> q(-3, 3), b(0, 3);
  std::vector<Row> rows;
  for (uint32_t r = 1; r <= 200; ++r) {
    rows.push_back({static_cast<int16_t>(q(rng)), static_cast<uint16_t>(b(rng) * 30000), r});
  }
  std::vector<std::pair<Bytes, size_t>> entries;
  for (size_t i = 0; i < rows.size(); ++i) {
    Bytes entry;
    ASSERT_TRUE(e.MakeEntry(Record(rows[i].qty, rows[i].bin, ""), rows[i].r, &entry));
    entries.push_back({entry, i});
  }
  std::shuffle(entries.begin(), entries.end(), rng);
  std::sort(entries.begin(), entries.end());
  for (size_t k = 1; k < entries.size(); ++k) {
    const Row& x = rows[entries[k - 1].second];
    const Row& y = rows[entries[k].second];
    EXPECT_TRUE(std::make_tuple(-x.qty, x.bin, x.r) < std::make_tuple(-y.qty, y.bin, y.r));
  }
}

TEST_F(KeyEncoderTest, EntriesFromEncodedComponentsEqualEntriesFromTheRecord) {
  const KeyEncoder e = Make(kKeyAttrNocase, {{T(DataType::STRING), 4, 3, 0, false},
                                             {T(DataType::SHORT), 0, 2, 0, true}});
  const Bytes record = Record(-7, 9, "AbC");
  Bytes components(e.components_width());
  ASSERT_TRUE(e.EncodeComponents(record, components.data()));
  Bytes direct, rebuilt;
  ASSERT_TRUE(e.MakeEntry(record, 42, &direct));
  ASSERT_TRUE(e.MakeEntryFromComponents(components, 42, &rebuilt));
  EXPECT_EQ(direct, rebuilt);
  EXPECT_FALSE(e.MakeEntryFromComponents(Bytes(4), 42, &rebuilt));
}

TEST_F(KeyEncoderTest, OptOmitsRecordsWhoseComponentsAreAllEmpty) {
  const std::vector<KeyComponentField> both = {{T(DataType::SHORT), 0, 2, 0, false},
                                               {T(DataType::STRING), 4, 3, 0, false}};
  const KeyEncoder opt = Make(kKeyAttrOpt, both);
  EXPECT_TRUE(opt.OmitsRecord(Record(0, 5, "")));
  EXPECT_FALSE(opt.OmitsRecord(Record(1, 5, "")));
  EXPECT_FALSE(opt.OmitsRecord(Record(0, 5, "x")));
  EXPECT_FALSE(Make(0, both).OmitsRecord(Record(0, 5, "")));
}

TEST_F(KeyEncoderTest, RefusesKeysItCannotEncodeSafely) {
  const auto make = [&](uint8_t number, std::vector<KeyComponentField> c, uint32_t length) {
    return KeyEncoder::Make(1, number, 0, std::move(c), length, tables_, false).has_value();
  };
  EXPECT_FALSE(make(240, {}, 7));
  EXPECT_TRUE(make(239, {}, 7));
  EXPECT_FALSE(make(0, {{T(DataType::LONG), 4, 4, 0, false}}, 7));  // ends past the record
  EXPECT_FALSE(make(0, {{T(DataType::LONG), 0xFFFFFFFF, 4, 0, false}}, 7));
  EXPECT_TRUE(make(0, {{T(DataType::STRING), 0, 7526, 0, false}}, 7526));
  EXPECT_FALSE(make(0, {{T(DataType::STRING), 0, 7526, 0, false},
                        {T(DataType::BYTE), 7526, 1, 0, false}}, 7527));
  // A record shorter than the key's record length is not read.
  const KeyEncoder e = Make(0, {{T(DataType::STRING), 4, 3, 0, false}});
  Bytes entry;
  EXPECT_FALSE(e.MakeEntry(Bytes(6), 1, &entry));
  EXPECT_FALSE(e.OmitsRecord(Bytes(6)));
}

}  // namespace
}  // namespace kv::engine
