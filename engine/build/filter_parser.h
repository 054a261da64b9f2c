// ParseFilter: compiles the filter text of a dynamic index build into a
// FilterExpression over a record's fields.
//
// The language is the least a record filter needs:
//   filter     := or
//   or         := and { OR and }
//   and        := unary { AND unary }
//   unary      := { NOT } primary
//   primary    := "(" or ")" | comparison
//   comparison := operand ( "=" | "<>" | "<" | "<=" | ">" | ">=" ) operand
//   operand    := field name | [ "+" | "-" ] number | quoted text
// Words and field names are matched without regard to case. NOT binds
// tightest, then AND, then OR. Both sides of a comparison must be numbers or
// both texts. Tokens are described in engine/build/filter_lexer.h, fields in
// engine/build/filter_field.h, comparisons in engine/build/filter_value.h.
//
// Parsing never throws and never fails on any input otherwise than with a
// FilterError: the first fault found, with its byte position. Parentheses
// nest at most kMaxFilterNesting deep, so no input can exhaust the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/build/filter_expression.h"
#include "engine/build/filter_field.h"

namespace kv::engine {

inline constexpr int kMaxFilterNesting = 64;

struct FilterError {
  size_t position = 0;  // byte offset in the filter text
  std::string message;  // "expected a comparison operator"

  // "column 7: expected a comparison operator" (columns count from 1).
  std::string Describe() const;
};

struct FilterOptions {
  // Texts compare without regard to case (for a NOCASE key).
  bool nocase = false;
};

class FilterParseResult {
 public:
  FilterParseResult(FilterExpression value) : v_(std::move(value)) {}
  FilterParseResult(FilterError error) : v_(std::move(error)) {}
  bool ok() const { return std::holds_alternative<FilterExpression>(v_); }
  const FilterExpression& value() const { return std::get<FilterExpression>(v_); }
  const FilterError& error() const { return std::get<FilterError>(v_); }

 private:
  std::variant<FilterExpression, FilterError> v_;
};

FilterParseResult ParseFilter(std::string_view text, std::vector<FilterField> fields,
                              FilterOptions options = {});

}  // namespace kv::engine
