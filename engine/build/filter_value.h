// FilterValue: one value a filter compares, and the comparison rules.
//
// A value is a number (an exact 64-bit integer or a double) or a text. Numbers
// compare numerically, an integer with a double through the double. Texts
// compare by the runtime's current collation tables (filesvc::CompareText),
// so trailing blanks never matter; without case, both texts are first
// upper-cased by the current case table. A value that could not be read (a
// malformed decimal in the record) is invalid: every comparison with it fails,
// so only a negation can accept such a record. A NaN is unordered: only "<>"
// holds for it.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace kv::engine {

struct FilterValue {
  enum class Kind : uint8_t { kInvalid, kInteger, kReal, kText };

  Kind kind = Kind::kInvalid;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;  // not owned

  static FilterValue Integer(int64_t v) { return {Kind::kInteger, v, 0, {}}; }
  static FilterValue Real(double v) { return {Kind::kReal, 0, v, {}}; }
  static FilterValue Text(std::string_view v) { return {Kind::kText, 0, 0, v}; }
  static FilterValue Invalid() { return {}; }

  bool IsNumber() const { return kind == Kind::kInteger || kind == Kind::kReal; }
};

enum class CompareOp : uint8_t { kEqual, kNotEqual, kLess, kLessEqual, kGreater, kGreaterEqual };

// The operator's text as written in a filter ("=", "<>", "<", "<=", ">", ">=").
const char* CompareOpText(CompareOp op);

// Whether `a op b` holds. A number and a text never compare (false).
bool CompareHolds(const FilterValue& a, CompareOp op, const FilterValue& b, bool nocase);

}  // namespace kv::engine
