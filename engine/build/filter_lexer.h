// FilterLexer: splits a filter text into tokens.
//
// Tokens: names (a letter or "_", then letters, digits, "_" and ":"), the
// words AND, OR and NOT in any case, numbers (digits with an optional
// decimal point and fraction), texts in single or double quotes (the quote
// doubled stands for itself), "(", ")", "+", "-" and the comparison operators
// "=", "<>", "<", "<=", ">", ">=". Blanks, tabs and line ends separate
// tokens. Any other character, or a text without its closing quote, is an
// error token whose text says what is wrong.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/build/filter_value.h"

namespace kv::engine {

enum class TokenKind : uint8_t {
  kEnd, kName, kNumber, kText, kAnd, kOr, kNot,
  kOpenParen, kCloseParen, kPlus, kMinus, kCompare, kError,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  size_t position = 0;    // byte offset in the filter text
  std::string_view spelling;  // as written (names, numbers)
  std::string text;       // kText: the text without quotes; kError: the message
  CompareOp op = CompareOp::kEqual;  // kCompare
};

class FilterLexer {
 public:
  explicit FilterLexer(std::string_view source) : source_(source) {}

  // The next token; kEnd from the end of the text on.
  Token Next();

 private:
  Token Word(size_t start);
  Token Number(size_t start);
  Token QuotedText(size_t start);
  Token Operator(size_t start);

  std::string_view source_;
  size_t pos_ = 0;
};

}  // namespace kv::engine
