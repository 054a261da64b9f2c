#include "pgdriver/sql_names.h"

#include <cctype>

namespace kv::pgdriver {

namespace {

constexpr size_t kMaxIdentifier = 63;

bool PlainIdentifier(const std::string& s) {
  if (s.empty() || s.size() > kMaxIdentifier) return false;
  const auto first = static_cast<unsigned char>(s[0]);
  if (!(std::isalpha(first) || first == '_') || first >= 0x80) return false;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || !(std::isalnum(u) || u == '_' || u == '$')) return false;
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<std::string> Identifier(const std::string& declared) {
  const size_t colon = declared.find(':');
  const std::string bare = Lower(colon == std::string::npos ? declared : declared.substr(colon + 1));
  if (!PlainIdentifier(bare)) return std::nullopt;
  return bare;
}

std::optional<TableName> ParseTableName(const std::string& name) {
  TableName out;
  const size_t dot = name.find('.');
  std::string table = name;
  if (dot != std::string::npos) {
    const std::string schema = Lower(name.substr(0, dot));
    table = name.substr(dot + 1);
    if (!PlainIdentifier(schema)) return std::nullopt;
    out.schema = schema;
  }
  table = Lower(table);
  if (!PlainIdentifier(table)) return std::nullopt;
  out.table = table;
  return out;
}

std::string TableName::Quoted() const {
  return schema.empty() ? Quote(table) : Quote(schema) + "." + Quote(table);
}

std::string Quote(const std::string& identifier) {
  std::string out = "\"";
  for (const char c : identifier) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace kv::pgdriver
