/*
 * Cuts a filter text into tokens, one per call. Next skips blanks, picks a helper by the first
 * character and passes it the token's start; the helper moves pos_ past what it read, so the
 * following call resumes there. Spellings are views into the source, which must outlive the
 * tokens.
 */
#include "engine/build/filter_lexer.h"

#include <cstdio>

namespace kv::engine {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// word must be given in capitals, since only spelling is folded.
bool IsWord(std::string_view spelling, const char* word) {
  std::string_view w(word);
  if (spelling.size() != w.size()) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    char c = spelling[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != w[i]) return false;
  }
  return true;
}

Token Make(TokenKind kind, size_t position, std::string_view spelling) {
  Token token;
  token.kind = kind;
  token.position = position;
  token.spelling = spelling;
  return token;
}

Token Error(size_t position, std::string message) {
  Token token = Make(TokenKind::kError, position, {});
  token.text = std::move(message);
  return token;
}

std::string DescribeCharacter(char c) {
  // Unsigned, so that a byte such as E9 prints as 0xE9 and is not sign-extended where char is
  // signed.
  auto u = static_cast<unsigned char>(c);
  char buf[32];
  if (u >= 0x21 && u <= 0x7E) {
    std::snprintf(buf, sizeof buf, "'%c'", c);
  } else {
    std::snprintf(buf, sizeof buf, "0x%02X", u);
  }
  return buf;
}

}  // namespace

Token FilterLexer::Next() {
  while (pos_ < source_.size() && IsBlank(source_[pos_])) ++pos_;
  // pos_ stays at the end, so further calls give kEnd again.
  if (pos_ >= source_.size()) return Make(TokenKind::kEnd, source_.size(), {});
  size_t start = pos_;
  char c = source_[pos_];
  if (IsLetter(c)) return Word(start);
  if (IsDigit(c)) return Number(start);
  if (c == '\'' || c == '"') return QuotedText(start);
  switch (c) {
    case '(': ++pos_; return Make(TokenKind::kOpenParen, start, source_.substr(start, 1));
    case ')': ++pos_; return Make(TokenKind::kCloseParen, start, source_.substr(start, 1));
    case '+': ++pos_; return Make(TokenKind::kPlus, start, source_.substr(start, 1));
    case '-': ++pos_; return Make(TokenKind::kMinus, start, source_.substr(start, 1));
    default: return Operator(start);
  }
}

Token FilterLexer::Word(size_t start) {
  // A colon counts inside a name but cannot start one, which makes PEO:SURNAME a single token.
  // AND, OR and NOT are looked for only after the whole run is read, so ORDER is a name.
  while (pos_ < source_.size() &&
         (IsLetter(source_[pos_]) || IsDigit(source_[pos_]) || source_[pos_] == ':')) {
    ++pos_;
  }
  std::string_view spelling = source_.substr(start, pos_ - start);
  TokenKind kind = IsWord(spelling, "AND")   ? TokenKind::kAnd
                   : IsWord(spelling, "OR")  ? TokenKind::kOr
                   : IsWord(spelling, "NOT") ? TokenKind::kNot
                                             : TokenKind::kName;
  return Make(kind, start, spelling);
}

Token FilterLexer::Number(size_t start) {
  while (pos_ < source_.size() && IsDigit(source_[pos_])) ++pos_;
  // The fraction may be empty, so 12. is accepted. A second point ends the token: 1.2.3 gives 1.2,
  // and the next call reports the point.
  if (pos_ < source_.size() && source_[pos_] == '.') {
    ++pos_;
    while (pos_ < source_.size() && IsDigit(source_[pos_])) ++pos_;
  }
  // Keeps 12abc and 2E5 from splitting into a number and a name; the error's position is that of
  // the letter.
  if (pos_ < source_.size() && IsLetter(source_[pos_])) {
    return Error(pos_, "unexpected character " + DescribeCharacter(source_[pos_]) +
                           " in a number");
  }
  return Make(TokenKind::kNumber, start, source_.substr(start, pos_ - start));
}

Token FilterLexer::QuotedText(size_t start) {
  const char quote = source_[pos_++];
  std::string text;
  while (pos_ < source_.size()) {
    char c = source_[pos_++];
    if (c != quote) {
      text.push_back(c);
    } else if (pos_ < source_.size() && source_[pos_] == quote) {
      // A doubled quote adds one quote and the text goes on: 'it''s' gives it's. The other kind of
      // quote needs no doubling.
      text.push_back(quote);
      ++pos_;
    } else {
      Token token = Make(TokenKind::kText, start, source_.substr(start, pos_ - start));
      token.text = std::move(text);
      return token;
    }
  }
  // Placed at the opening quote, because by now the rest of the source has been consumed.
  return Error(start, "text without its closing quote");
}

Token FilterLexer::Operator(size_t start) {
  char c = source_[pos_++];
  // The zero stands for the end of the source and completes no operator, so a final < is read as
  // kLess.
  char next = pos_ < source_.size() ? source_[pos_] : '\0';
  Token token = Make(TokenKind::kCompare, start, {});
  if (c == '=') {
    token.op = CompareOp::kEqual;
  } else if (c == '<' && next == '>') {
    token.op = CompareOp::kNotEqual;
  } else if (c == '<' && next == '=') {
    token.op = CompareOp::kLessEqual;
  } else if (c == '<') {
    token.op = CompareOp::kLess;
  } else if (c == '>' && next == '=') {
    token.op = CompareOp::kGreaterEqual;
  } else if (c == '>') {
    token.op = CompareOp::kGreater;
  } else {
    return Error(start, "unexpected character " + DescribeCharacter(c));
  }
  // The second character was only peeked at, so the two-character operators still have to step
  // over it.
  if (token.op == CompareOp::kNotEqual || token.op == CompareOp::kLessEqual ||
      token.op == CompareOp::kGreaterEqual) {
    ++pos_;
  }
  token.spelling = source_.substr(start, pos_ - start);
  return token;
}

}  // namespace kv::engine
