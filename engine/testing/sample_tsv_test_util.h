// The .tsv lists that come with the Velmarix sample files, and a record's
// fields formatted as those lists show them: strings without trailing blanks
// (as UTF-8), numbers in decimal, DECIMAL as decimal text, DATE as
// yyyy-mm-dd and TIME as hh:mm:ss.cc (both empty for 0). Included by
// *_test.cpp files only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/table_definition.h"
#include "filesvc/values/data_types.h"
#include "filesvc/values/packed_date_time.h"
#include "filesvc/values/packed_decimal.h"
#include "platform/charset.h"

namespace kv::engine::test_support {

using filesvc::DataType;

// The rows of a .tsv file, each split at its tabs.
inline std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      cells.push_back(line.substr(start, tab - start));
    }
    cells.push_back(line.substr(start));
    rows.push_back(cells);
  }
  return rows;
}

// The used text of a CSTRING or PSTRING, or the whole STRING: where the OEM
// conversion applies and what the .tsv shows (before trailing blanks go).
inline std::pair<size_t, size_t> TextSpan(const DefinitionField& f, const uint8_t* field) {
  switch (static_cast<DataType>(f.type)) {
    case DataType::CSTRING: {
      const void* zero = std::memchr(field, 0, f.size);
      return {0, zero ? static_cast<const uint8_t*>(zero) - field : f.size};
    }
    case DataType::PSTRING:
      return {1, std::min<size_t>(field[0], f.size > 0 ? f.size - 1 : 0)};
    default:
      return {0, f.size};
  }
}

template <typename V>
inline V Load(const uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename F>
inline std::string Shortest(F v) {
  char buf[128];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// A field's value as the .tsv files show it.
inline std::string FormatField(const DefinitionField& f, const uint8_t* record) {
  const uint8_t* p = record + f.offset;
  char buf[32];
  switch (static_cast<DataType>(f.type)) {
    case DataType::BYTE: return std::to_string(p[0]);
    case DataType::SHORT: return std::to_string(Load<int16_t>(p));
    case DataType::USHORT: return std::to_string(Load<uint16_t>(p));
    case DataType::LONG: return std::to_string(Load<int32_t>(p));
    case DataType::ULONG: return std::to_string(Load<uint32_t>(p));
    case DataType::SREAL: return Shortest(Load<float>(p));
    case DataType::REAL: return Shortest(Load<double>(p));
    case DataType::DATE: {
      const auto d = filesvc::UnpackDate(filesvc::ReadPacked(p));
      if (!d) return "";
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
      return buf;
    }
    case DataType::TIME: {
      const auto t = filesvc::UnpackTime(filesvc::ReadPacked(p));
      if (!t) return "";
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", t->hours, t->minutes, t->seconds,
                    t->hundredths);
      return buf;
    }
    case DataType::DECIMAL:
      return filesvc::DecodeDecimalText(filesvc::DecimalForm::kDecimal,
                                        std::span(p, f.size), f.places)
          .value_or("?");
    case DataType::STRING:
    case DataType::CSTRING:
    case DataType::PSTRING: {
      const auto [from, length] = TextSpan(f, p);
      std::string text(reinterpret_cast<const char*>(p + from), length);
      text.erase(text.find_last_not_of(' ') + 1);
      return platform::Windows1252ToUtf8(text);
    }
    default:
      return "?";
  }
}

// The .tsv columns: every field that is neither a group nor overlaid.
inline std::vector<size_t> ColumnFields(const TableDefinition& d) {
  std::vector<size_t> out;
  for (size_t i = 0; i < d.fields.size(); ++i) {
    if (d.fields[i].type != filesvc::TypeNumber(DataType::GROUP) && d.fields[i].overlaid == 0) {
      out.push_back(i);
    }
  }
  return out;
}

}  // namespace kv::engine::test_support
