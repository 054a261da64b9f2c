/*
 * Decides whether a comparison between two filter values holds. CompareHolds picks the number or
 * the text comparison by the kinds of both sides, each yields a std::partial_ordering, and Holds
 * maps that ordering to the operator. Nothing is kept between calls, but text results depend on
 * the collation and case tables current at the time.
 */
#include "engine/build/filter_value.h"

#include <string>

#include "filesvc/environment/collation_tables.h"

namespace kv::engine {

namespace {

std::partial_ordering CompareNumbers(const FilterValue& a, const FilterValue& b) {
  // Two integers stay out of floating point: as doubles, 9007199254740993 and 9007199254740992
  // would compare equal.
  if (a.kind == FilterValue::Kind::kInteger && b.kind == FilterValue::Kind::kInteger) {
    return a.integer <=> b.integer;
  }
  double x = a.kind == FilterValue::Kind::kInteger ? static_cast<double>(a.integer) : a.real;
  double y = b.kind == FilterValue::Kind::kInteger ? static_cast<double>(b.integer) : b.real;
  return x <=> y;
}

// A text's bytes, never a null pointer (an empty view may have none).
const char* Bytes(std::string_view text) { return text.empty() ? "" : text.data(); }

std::partial_ordering CompareTexts(std::string_view a, std::string_view b, bool nocase) {
  int c = 0;
  if (nocase) {
    // Upper-casing works in place, so it is done on copies; the views may point into the caller's
    // record.
    std::string x(a), y(b);
    filesvc::ToUpperText(x.data(), static_cast<ptrdiff_t>(x.size()));
    filesvc::ToUpperText(y.data(), static_cast<ptrdiff_t>(y.size()));
    c = filesvc::CompareText(Bytes(x), x.size(), Bytes(y), y.size());
  } else {
    c = filesvc::CompareText(Bytes(a), a.size(), Bytes(b), b.size());
  }
  return c <=> 0;
}

// For an unordered result each test against 0 is false except !=.
bool Holds(CompareOp op, std::partial_ordering order) {
  switch (op) {
    case CompareOp::kEqual: return order == 0;
    case CompareOp::kNotEqual: return order != 0;
    case CompareOp::kLess: return order < 0;
    case CompareOp::kLessEqual: return order <= 0;
    case CompareOp::kGreater: return order > 0;
    case CompareOp::kGreaterEqual: return order >= 0;
  }
  return false;
}

}  // namespace

const char* CompareOpText(CompareOp op) {
  switch (op) {
    case CompareOp::kEqual: return "=";
    case CompareOp::kNotEqual: return "<>";
    case CompareOp::kLess: return "<";
    case CompareOp::kLessEqual: return "<=";
    case CompareOp::kGreater: return ">";
    case CompareOp::kGreaterEqual: return ">=";
  }
  return "?";
}

bool CompareHolds(const FilterValue& a, CompareOp op, const FilterValue& b, bool nocase) {
  if (a.IsNumber() && b.IsNumber()) return Holds(op, CompareNumbers(a, b));
  if (a.kind == FilterValue::Kind::kText && b.kind == FilterValue::Kind::kText) {
    return Holds(op, CompareTexts(a.text, b.text, nocase));
  }
  // Reached for mixed kinds and for invalid values, so even "<>" is false here.
  return false;
}

}  // namespace kv::engine
