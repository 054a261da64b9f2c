// Reading and writing CSV.
#include "tools/vmx/csv.h"

namespace kv::vmx {

// Walks the text once with a single index, cutting it into rows and fields, and gives up at the
// first malformed field with its line. The line count moves on at each LF inside quotes and once
// per row end, which keeps row starts right when fields span lines. CsvLine builds on CsvField to
// write text that reads back to the same fields.
std::variant<std::vector<CsvRow>, CsvError> ReadCsv(const std::string& text) {
  std::vector<CsvRow> rows;
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    CsvRow row;
    row.line = line;
    std::string field;
    bool row_done = false;
    while (!row_done) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        // A missing closing quote is noticed only at the end of the text, so the error needs the
        // line where the field began.
        const int opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) return CsvError{opened, "a quoted field is not closed"};
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          return CsvError{line, "text after the closing quote of field " +
                                    std::to_string(row.fields.size() + 1)};
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          if (text[i] == '"') {
            return CsvError{line, "a quote inside unquoted field " +
                                      std::to_string(row.fields.size() + 1)};
          }
          field += text[i++];
        }
      }
      row.fields.push_back(field);
      // A comma promises another field, even at the end of the text: "a," gives "a" and an empty
      // field.
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      // CR LF is taken as one row end; text that stops without a line end closes its last row here
      // too.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      row_done = true;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string CsvField(const std::string& value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvField(fields[i]);
  }
  return out + "\n";
}

}  // namespace kv::vmx
