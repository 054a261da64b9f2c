// vmx dump: a declaration from the stored definition, and a sequence read
// through the driver.
#include "tools/vmx/vmx_dump.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "filesvc/values/data_types.h"
#include "filesvc/declarations/declarations.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "tools/vmx/csv.h"
#include "tools/vmx/runtime_declaration.h"
#include "tools/vmx/vmx_output.h"
#include "tools/vmx/vmx_progress.h"
#include "tools/vmx/vmx_table.h"

namespace kv::vmx {
namespace {

// Dumps a table record by record as CSV lines or JSON objects. RunDump builds a declaration from
// the stored definition, opens the file, and sets the order with SetKey or SetFile before the
// loop, because Next and Previous go on from there. Each record arrives in the declaration's
// buffer, is turned into one text per column, and goes to Writer, which adds the header row or the
// array brackets. The driver's error state is shared by these steps, so it is looked at after each
// one and cleared after the progress count.
constexpr int32_t kReadOnlyDenyNone = 0x40;

using Json = nlohmann::ordered_json;

std::string Upper(std::string s) {
  // Taking the byte as unsigned char matters: toupper is undefined for negative values, which a
  // plain char above 0x7F can give.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// The key a name means, or null.
filesvc::KeyDeclaration* FindKey(RuntimeDeclaration& declaration, const std::string& name) {
  const auto& keys = declaration.schema().keys;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Position i in the schema's keys also indexes the declared keys, so both must keep the same
    // order. The first matching name wins.
    if (Upper(keys[i].name) == Upper(name)) return &declaration.key(i);
  }
  return nullptr;
}

std::string KeyNames(const Schema& schema) {
  std::string names;
  for (const SchemaKey& k : schema.keys) names += (names.empty() ? "" : ", ") + k.name;
  return names.empty() ? "none" : names;
}

bool IsNumberType(uint8_t type) {
  using filesvc::DataType;
  switch (static_cast<DataType>(type)) {
    case DataType::BYTE: case DataType::SHORT: case DataType::USHORT: case DataType::LONG:
    case DataType::ULONG: case DataType::SREAL: case DataType::REAL: case DataType::BFLOAT4:
    case DataType::BFLOAT8:
      return true;
    default: return false;
  }
}

Json JsonValue(const Column& column, const std::string& text) {
  if (column.memo || !IsNumberType(column.place.type)) return text;
  int64_t whole = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, whole);
  // Both tests are needed: for "12.5" from_chars succeeds with 12 but stops at the point, so the
  // text goes on to the JSON parser.
  if (r.ec == std::errc() && r.ptr == end) return whole;
  // A real, as its shortest exact text: a JSON number keeps every digit.
  Json number = Json::parse(text, nullptr, false);
  // Text the parser rejects, an empty one for instance, is kept as a JSON string; with exceptions
  // turned off, parse returns a discarded value instead of throwing.
  return number.is_discarded() ? Json(text) : number;
}

class Writer {
 public:
  Writer(std::ostream& out, bool json, const std::vector<Column>& columns)
      : out_(out), json_(json), columns_(columns) {
    // The CSV header goes out on construction, so a table without records still gives its column
    // names.
    if (!json_) {
      std::vector<std::string> names;
      for (const Column& c : columns_) names.push_back(c.name);
      out_ << CsvLine(names);
    }
  }
  void Record(const std::vector<std::string>& values) {
    if (!json_) {
      out_ << CsvLine(values);
      return;
    }
    Json object = Json::object();
    for (size_t i = 0; i < columns_.size(); ++i) object[columns_[i].name] = JsonValue(columns_[i], values[i]);
    // The first record opens the array and later ones put a comma before themselves, so no
    // trailing comma can arise. The replace handler substitutes bytes that are not valid UTF-8,
    // where the default would throw.
    out_ << (count_ == 0 ? "[\n  " : ",\n  ") << object.dump(-1, ' ', false, Json::error_handler_t::replace);
    ++count_;
  }
  void Finish() {
    if (json_) out_ << (count_ == 0 ? "[]\n" : "\n]\n");
  }

 private:
  std::ostream& out_;
  bool json_;
  // Held by reference: the vector must outlive the writer.
  const std::vector<Column>& columns_;
  size_t count_ = 0;
};

// On a terminal, while the records go elsewhere (a file, a pipe), a dump
// that takes longer than a moment shows how far it is in the table's count
// of records (the key's count when it follows a key); the line is cleared
// at the end.
ProgressLine DumpProgress(filesvc::FileDeclaration& file, filesvc::KeyDeclaration* key,
                          std::ostream& err) {
  constexpr auto kDelay = std::chrono::milliseconds(300);
  const bool shown = isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1;
  // Counting is skipped when nothing will be drawn. A negative count is raised to 0 below, before
  // the cast to unsigned could make it huge.
  const int32_t count = !shown ? 0 : key != nullptr ? filesvc::RecordsKey(*key) : filesvc::Records(file);
  filesvc::ClearError();
  return ProgressLine(err, shown, "records", static_cast<uint64_t>(std::max(count, 0)), kDelay);
}

}  // namespace

int RunDump(const DumpRequest& request, std::ostream& out, std::ostream& err) {
  if (request.format != "csv" && request.format != "json") {
    return ReportUsage("unknown format \"" + request.format + "\" (csv or json)", err);
  }
  const StoredSchema stored = ReadStoredSchema(request.file);
  if (stored.error) return ReportError(*stored.error, err);
  std::string problem;
  auto declaration = RuntimeDeclaration::Make(stored.schema, request.file, false, &problem);
  if (!declaration) {
    return ReportError({filesvc::kInvalidRecordDeclaration, "DEFINITION", problem, {}, {}}, err);
  }
  filesvc::KeyDeclaration* key = nullptr;
  if (!request.key.empty()) {
    key = FindKey(*declaration, request.key);
    if (key == nullptr) {
      return ReportUsage("the table has no key \"" + request.key + "\" (keys: " +
                             KeyNames(stored.schema) + ")",
                         err);
    }
  }
  filesvc::FileDeclaration& file = declaration->file();
  filesvc::Open(file, kReadOnlyDenyNone);
  if (const auto error = DriverError()) return ReportError(*error, err);
  if (key != nullptr) {
    filesvc::SetKey(*key);
  } else {
    filesvc::SetFile(file);
  }
  if (const auto error = DriverError()) return ReportError(*error, err);
  const std::vector<Column> columns = ColumnsOf(*declaration);
  Writer writer(out, request.format == "json", columns);
  ProgressLine progress = DumpProgress(file, key, err);
  uint64_t dumped = 0;
  for (;;) {
    // Passes the number of records already written: for three records the calls get 0, 1, 2 and 3,
    // the last just before the read that finds the end.
    progress.Update(dumped++);
    if (request.reverse) {
      filesvc::Previous(file);
    } else {
      filesvc::Next(file);
    }
    // Running out of records is the normal way out, so it is tested before DriverError can treat
    // it as a failure.
    if (filesvc::ErrorCode() == filesvc::kRecordNotAvailable) break;
    if (const auto error = DriverError()) {
      progress.Interrupt();
      return ReportError(*error, err);
    }
    std::vector<std::string> values;
    for (const Column& c : columns) {
      values.push_back(c.memo ? MemoText(*declaration, c) : FormatField(c.place, declaration->record()));
    }
    writer.Record(values);
  }
  progress.Finish(false);
  writer.Finish();
  filesvc::Close(file);
  return kExitOk;
}

}  // namespace kv::vmx
