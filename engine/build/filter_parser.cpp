/*
 * Compiles a filter text into a FilterExpression, or reports the first error with its place.
 * ParseFilter runs a Parser whose token_ is the single token of lookahead: each parse function
 * starts with token_ on its first token and, on success, leaves it just after its last. Precedence
 * comes from the call chain, from OR through AND and NOT down to comparisons. Steps refer to
 * comparisons by index, and both lists are moved out only after ParseAll succeeds.
 */
#include "engine/build/filter_parser.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "engine/build/filter_lexer.h"

namespace kv::engine {

namespace {

// Recursive descent over the grammar in filter_parser.h, emitting the
// postfix program as it goes. Every function returns false once an error is
// recorded; only the first error is kept.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<FilterField>& fields)
      : lexer_(text), fields_(fields) {}

  bool ParseAll();

  std::vector<FilterComparison> TakeComparisons() { return std::move(comparisons_); }
  std::vector<FilterStep> TakeProgram() { return std::move(program_); }
  // Valid only after ParseAll has returned false, since it reads error_ without testing it.
  const FilterError& error() const { return *error_; }

 private:
  bool Advance();
  bool Fail(size_t position, std::string message);
  bool ParseOr();
  bool ParseAnd();
  bool ParseUnary();
  bool ParsePrimary();
  bool ParseComparison();
  bool ParseOperand(FilterOperand* operand, FieldClass* cls);
  bool ParseField(FilterOperand* operand, FieldClass* cls);
  bool ParseNumber(bool negative, FilterOperand* operand);
  void Emit(FilterStep::Kind kind) { program_.push_back(FilterStep{kind, 0}); }

  FilterLexer lexer_;
  const std::vector<FilterField>& fields_;
  Token token_;
  int depth_ = 0;
  std::optional<FilterError> error_;
  std::vector<FilterComparison> comparisons_;
  std::vector<FilterStep> program_;
};

bool Parser::Fail(size_t position, std::string message) {
  if (!error_) error_ = FilterError{position, std::move(message)};
  return false;
}

bool Parser::Advance() {
  token_ = lexer_.Next();
  if (token_.kind == TokenKind::kError) return Fail(token_.position, token_.text);
  return true;
}

bool Parser::ParseAll() {
  if (!Advance()) return false;
  if (token_.kind == TokenKind::kEnd) return Fail(token_.position, "the filter is empty");
  if (!ParseOr()) return false;
  // ParseOr stops at the first token it cannot use, so a stray ')' or the second operator of A < B
  // < C is reported here.
  if (token_.kind != TokenKind::kEnd) {
    return Fail(token_.position, "expected AND, OR or the end of the filter");
  }
  return true;
}

bool Parser::ParseOr() {
  if (!ParseAnd()) return false;
  while (token_.kind == TokenKind::kOr) {
    if (!Advance() || !ParseAnd()) return false;
    // Emitted after both sides, as postfix order needs: with comparisons a, b and c, a OR b AND c
    // becomes a b c AND OR.
    Emit(FilterStep::Kind::kOr);
  }
  return true;
}

bool Parser::ParseAnd() {
  if (!ParseUnary()) return false;
  while (token_.kind == TokenKind::kAnd) {
    if (!Advance() || !ParseUnary()) return false;
    Emit(FilterStep::Kind::kAnd);
  }
  return true;
}

bool Parser::ParseUnary() {
  bool negate = false;
  // A loop, so a long run of NOT uses no call stack. Pairs cancel: NOT NOT emits nothing, three
  // emit one step. The NOT covers only the next comparison or parenthesis, not a following AND.
  while (token_.kind == TokenKind::kNot) {
    negate = !negate;
    if (!Advance()) return false;
  }
  if (!ParsePrimary()) return false;
  if (negate) Emit(FilterStep::Kind::kNot);
  return true;
}

bool Parser::ParsePrimary() {
  // Parentheses enclose conditions, not operands: (A) = 1 fails at the ')' for want of an
  // operator.
  if (token_.kind != TokenKind::kOpenParen) return ParseComparison();
  // The descent recurses only through parentheses, so this limit bounds the call stack. depth_
  // counts those open now, not all seen; a failure leaves it raised, which does not matter because
  // parsing ends there.
  if (++depth_ > kMaxFilterNesting) return Fail(token_.position, "the filter is nested too deeply");
  if (!Advance() || !ParseOr()) return false;
  if (token_.kind != TokenKind::kCloseParen) return Fail(token_.position, "expected ')'");
  --depth_;
  return Advance();
}

bool Parser::ParseComparison() {
  FilterComparison comparison;
  FieldClass left_class = FieldClass::kNumber, right_class = FieldClass::kNumber;
  if (!ParseOperand(&comparison.left, &left_class)) return false;
  if (token_.kind != TokenKind::kCompare) {
    return Fail(token_.position, "expected a comparison operator");
  }
  // Kept before Advance replaces token_, so that a class mismatch points at the operator.
  size_t op_position = token_.position;
  comparison.op = token_.op;
  if (!Advance() || !ParseOperand(&comparison.right, &right_class)) return false;
  if (left_class != right_class) {
    return Fail(op_position, "a number cannot be compared with a text");
  }
  // The index is taken before the push, so the first comparison is number 0.
  program_.push_back(FilterStep{FilterStep::Kind::kCompare,
                                static_cast<uint32_t>(comparisons_.size())});
  comparisons_.push_back(std::move(comparison));
  return true;
}

bool Parser::ParseOperand(FilterOperand* operand, FieldClass* cls) {
  switch (token_.kind) {
    case TokenKind::kName:
      return ParseField(operand, cls);
    case TokenKind::kText:
      *cls = FieldClass::kText;
      // Sets only the kind; the characters go to operand->text, from which
      // FilterExpression::ValueOf makes its view.
      operand->literal = FilterValue::Text({});
      operand->text = std::move(token_.text);
      return Advance();
    case TokenKind::kPlus:
    case TokenKind::kMinus: {
      // Read before Advance overwrites token_. Only one sign is taken, so --5 fails, while blanks
      // between sign and number are allowed.
      bool negative = token_.kind == TokenKind::kMinus;
      if (!Advance()) return false;
      if (token_.kind != TokenKind::kNumber) {
        return Fail(token_.position, "expected a number after the sign");
      }
      *cls = FieldClass::kNumber;
      return ParseNumber(negative, operand);
    }
    case TokenKind::kNumber:
      *cls = FieldClass::kNumber;
      return ParseNumber(false, operand);
    default:
      return Fail(token_.position, "expected a field name, a number or a text");
  }
}

bool Parser::ParseField(FilterOperand* operand, FieldClass* cls) {
  std::string name(token_.spelling);
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!fields_[i].Matches(name)) continue;
    *cls = ClassOf(fields_[i]);
    // The first match decides: if it cannot be compared the filter fails, even when a later field
    // has the same name.
    if (*cls == FieldClass::kNotComparable) {
      return Fail(token_.position, "field '" + name + "' cannot be compared");
    }
    operand->field = static_cast<int32_t>(i);
    return Advance();
  }
  return Fail(token_.position, "unknown field '" + name + "'");
}

bool Parser::ParseNumber(bool negative, FilterOperand* operand) {
  std::string_view digits = token_.spelling;
  // Makes 12. an integer like 12, while 12.0 becomes a double.
  if (digits.back() == '.') digits.remove_suffix(1);
  const char* end = digits.data() + digits.size();
  if (digits.find('.') == std::string_view::npos) {
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // Digits beyond int64, such as 9223372036854775808, fall through to a double. The sign is a
    // token of its own, so value is not negative here and -value cannot overflow.
    if (ec == std::errc() && ptr == end) {
      operand->literal = FilterValue::Integer(negative ? -value : value);
      return Advance();
    }
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end) return Fail(token_.position, "number out of range");
  operand->literal = FilterValue::Real(negative ? -value : value);
  return Advance();
}

}  // namespace

std::string FilterError::Describe() const {
  // position counts bytes from 0 and columns count from 1, so an error at the first byte is in
  // column 1.
  return "column " + std::to_string(position + 1) + ": " + message;
}

FilterParseResult ParseFilter(std::string_view text, std::vector<FilterField> fields,
                              FilterOptions options) {
  // The parser holds a reference to fields, so they are moved into the expression only once
  // parsing is over. Their order does not change, which keeps the operands' indices valid.
  Parser parser(text, fields);
  if (!parser.ParseAll()) return parser.error();
  return FilterExpression(std::move(fields), parser.TakeComparisons(), parser.TakeProgram(),
                          options.nocase);
}

}  // namespace kv::engine
