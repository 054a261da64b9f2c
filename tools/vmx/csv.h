// CSV as vmx reads and writes it: comma-separated fields, a field quoted with
// double quotes when it holds a comma, a quote, a line break or leading or
// trailing blanks, a quote inside a quoted field doubled. Lines end with LF
// or CRLF; a quoted field may span lines.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace kv::vmx {

struct CsvRow {
  int line = 0;  // the line the row starts on, from 1
  std::vector<std::string> fields;
};

struct CsvError {
  int line = 0;
  std::string message;
};

// Every row of the text; an empty last line is not a row.
std::variant<std::vector<CsvRow>, CsvError> ReadCsv(const std::string& text);

// One field as written, quoted when needed.
std::string CsvField(const std::string& value);

// Fields joined by commas, with the line end.
std::string CsvLine(const std::vector<std::string>& fields);

}  // namespace kv::vmx
