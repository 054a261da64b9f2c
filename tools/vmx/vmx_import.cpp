// vmx import: CSV rows turned into record images first, then added through
// the driver.
#include "tools/vmx/vmx_import.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <cstring>
#include <iterator>
#include <map>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/values/field_values.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "tools/vmx/csv.h"
#include "tools/vmx/import_commits.h"
#include "tools/vmx/runtime_declaration.h"
#include "tools/vmx/vmx_input_file.h"
#include "tools/vmx/vmx_mismatch.h"
#include "tools/vmx/vmx_output.h"
#include "tools/vmx/vmx_progress.h"
#include "tools/vmx/vmx_table.h"

namespace kv::vmx {
namespace {

// Loads CSV rows into a table in two passes, so that a bad row is found before the data file is
// opened. RunImport builds a declaration from the schema file, parses the CSV and hands the rows
// to an Importer. Prepare turns each data row into a record image with its memo texts, and Add
// copies each image into the declaration's shared record buffer and calls the driver. Add works
// only on what Prepare stored, so Prepare has to succeed first.
constexpr int32_t kReadWriteDenyNone = 0x42;

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// One row ready to add: the record image and the memo texts.
struct PreparedRow {
  std::vector<uint8_t> record;
  std::map<size_t, std::string> memos;  // column index -> text
};

class Importer {
 public:
  Importer(RuntimeDeclaration& declaration, std::string source)
      : declaration_(declaration), columns_(ColumnsOf(declaration)), source_(std::move(source)) {}

  // Reads every row; false with *problem set when one cannot be used.
  bool Prepare(const std::vector<CsvRow>& rows, std::string* problem) {
    if (rows.empty()) {
      *problem = source_ + ": line 1: no header row";
      return false;
    }
    // The header comes first because PrepareRow finds the column of each field through header_.
    if (!MapHeader(rows[0], problem)) return false;
    for (size_t r = 1; r < rows.size(); ++r) {
      if (!PrepareRow(rows[r], problem)) return false;
    }
    return true;
  }

  // Adds the rows, until a failure of the file stops it; the number that
  // failed.
  size_t Add(bool append, ImportCommits& commits, std::ostream& err) {
    size_t failed = 0;
    for (size_t n = 0; n < prepared_.size(); ++n) {
      const PreparedRow& row = prepared_[n];
      std::memcpy(declaration_.record().data(), row.record.data(), row.record.size());
      std::optional<std::string> memo_problem;
      for (size_t c = 0; c < columns_.size() && !memo_problem; ++c) {
        if (!columns_[c].memo) continue;
        const auto it = row.memos.find(c);
        memo_problem = SetMemoText(declaration_, columns_[c], it == row.memos.end() ? "" : it->second);
      }
      if (memo_problem) {
        MakeRoomForMessage();
        err << "row " << n + 1 << ": " << *memo_problem << '\n';
        ++failed;
        continue;
      }
      filesvc::OperationArguments args;
      filesvc::FileOperation(append ? filesvc::kOpAPPEND : filesvc::kOpADD, declaration_.file(), args);
      if (const auto error = DriverError()) {
        MakeRoomForMessage();
        ReportRefusedRow(n + 1, *error, err);
        ++failed;
        if (ImportCommits::StopsImport(error->code)) {
          commits.Stop(n + 1, err);
          return failed;
        }
        continue;
      }
      commits.Added(n + 1);
      ShowProgress(n + 1);
    }
    if (!commits.Finish(prepared_.size(), err)) ++failed;
    return failed;
  }

  // Progress of Add is drawn on `progress` (none: not drawn).
  void SetProgress(ProgressLine* progress) { progress_ = progress; }

  size_t rows() const { return prepared_.size(); }

 private:
  bool MapHeader(const CsvRow& header, std::string* problem) {
    std::vector<bool> used(columns_.size(), false);
    for (const std::string& name : header.fields) {
      size_t c = 0;
      while (c < columns_.size() && Upper(columns_[c].name) != Upper(name)) ++c;
      // The search ran off the end, so no column has this name, even with case ignored.
      if (c == columns_.size()) {
        *problem = source_ + ": line " + std::to_string(header.line) + ": field \"" + name +
                   "\" is not a column of the table";
        return false;
      }
      // Without this check the second field of the same name would overwrite the first in every
      // record.
      if (used[c]) {
        *problem = source_ + ": line " + std::to_string(header.line) + ": field \"" + name +
                   "\" is named twice";
        return false;
      }
      used[c] = true;
      // For table columns A, B and the CSV header "b,a", header_ becomes {1, 0}: the first CSV
      // field goes to column 1.
      header_.push_back(c);
    }
    return true;
  }

  bool PrepareRow(const CsvRow& row, std::string* problem) {
    const std::string line = source_ + ": line " + std::to_string(row.line);
    // The loop below indexes row.fields by header position, so a shorter row would be read past
    // its end.
    if (row.fields.size() != header_.size()) {
      *problem = line + ": " + std::to_string(row.fields.size()) + " fields, but the header names " +
                 std::to_string(header_.size());
      return false;
    }
    PreparedRow prepared;
    prepared.record.assign(declaration_.record().size(), 0);
    // Fields that the CSV does not name keep these blank values, since only named columns are
    // parsed over them.
    filesvc::ClearRecord(declaration_.layout(), filesvc::ClearValue::kBlank, prepared.record);
    for (size_t i = 0; i < header_.size(); ++i) {
      const Column& column = columns_[header_[i]];
      const std::string& text = row.fields[i];
      std::optional<std::string> why;
      if (column.memo) {
        why = CheckMemo(column, text);
        // The text is stored as it stood in the CSV, because Add hands it to SetMemoText;
        // CheckMemo only tests the converted form.
        if (!why) prepared.memos[header_[i]] = text;
      } else {
        why = ParseField(column.place, text, prepared.record);
      }
      if (why) {
        *problem = line + ", field " + column.name + ": \"" + text + "\": " + *why;
        return false;
      }
    }
    prepared_.push_back(std::move(prepared));
    return true;
  }

  std::optional<std::string> CheckMemo(const Column& column, const std::string& text) const {
    // The size limit applies to the converted bytes, not the CSV text. A binary memo of 4 bytes
    // takes "0A0B0C0D", which is 8 characters but 4 bytes.
    const std::optional<std::string> bytes = column.binary ? FromHex(text) : RecordTextOf(text);
    if (!bytes) {
      return column.binary ? "must be pairs of hexadecimal digits"
                           : "has a character that Windows-1252 lacks";
    }
    const SchemaMemo& memo = declaration_.schema().memos[column.memo_index];
    // Blobs have no declared limit to check; other memos may fill their size exactly but not pass
    // it.
    if (!memo.blob && bytes->size() > memo.size) {
      return "is longer than the memo (" + std::to_string(memo.size) + " bytes)";
    }
    return std::nullopt;
  }

  // Draws `done` rows of the progress.
  void ShowProgress(size_t done) {
    if (progress_ != nullptr) progress_->Update(done);
  }

  // Clears the progress line for a line of text about a row; the next
  // ShowProgress draws it again below.
  void MakeRoomForMessage() {
    if (progress_ != nullptr) progress_->Interrupt();
  }

  // "row N: error CODE: TEXT"; a duplicate names the key and its value first.
  void ReportRefusedRow(size_t row, const VmxError& error, std::ostream& err) {
    err << "row " << row << ": ";
    if (error.code == filesvc::kDuplicateKey) {
      const std::optional<std::string> duplicate = DuplicateOf();
      if (duplicate) err << *duplicate << " (";
      err << "error " << error.code << ": " << CodeText(error.code) << (duplicate ? ")\n" : "\n");
      return;
    }
    err << "error " << error.code << ": " << CodeText(error.code);
    if (error.code == filesvc::kInvalidRecordDeclaration ||
        error.code == filesvc::kFileSystemError) {
      err << " (file error " << error.file_error_code << ": " << error.file_error_message << ")";
    }
    err << '\n';
  }

  // "duplicate in key NAME: VALUE" for the first key the record in the buffer
  // would duplicate (the driver's DUPLICATEkey), the values of its components
  // as dump writes them, joined by commas; nullopt when no key says so.
  std::optional<std::string> DuplicateOf() {
    const Schema& schema = declaration_.schema();
    // The test leaves out the current record (the last one added), which may
    // be the very one this row duplicates: read record 0, which makes none
    // current, keeping the row's image in the buffer.
    const std::vector<uint8_t> image(declaration_.record().begin(), declaration_.record().end());
    filesvc::GetFilePointer(declaration_.file(), 0);
    std::copy(image.begin(), image.end(), declaration_.record().begin());
    for (size_t k = 0; k < schema.keys.size(); ++k) {
      if (filesvc::DuplicateKey(declaration_.key(k)) == 0) continue;
      std::vector<std::string> values;
      for (const SchemaComponent& c : schema.keys[k].components) {
        const filesvc::FieldEntry& f = declaration_.layout().fields[c.field];
        const FieldPlace place{f.declared.type, f.offset, f.element_size, f.declared.places};
        values.push_back(CsvField(FormatField(place, declaration_.record())));
      }
      std::string joined;
      for (const std::string& v : values) joined += (joined.empty() ? "" : ",") + v;
      filesvc::ClearError();
      return "duplicate in key " + schema.keys[k].name + ": " + joined;
    }
    filesvc::ClearError();
    return std::nullopt;
  }

  RuntimeDeclaration& declaration_;
  ProgressLine* progress_ = nullptr;
  std::vector<Column> columns_;
  std::string source_;
  std::vector<size_t> header_;  // CSV position -> column
  std::vector<PreparedRow> prepared_;
};

// The CSV text: standard input for "-" (read from `in`), else the file.
std::optional<std::string> ReadCsvText(const std::string& path, std::istream& in,
                                       std::string* why) {
  if (path != "-") return ReadInputFile(path, why);
  // The process's own standard input is read through its descriptor, so that
  // a read error (a folder given as input) is seen rather than taken as the end.
  if (&in == &std::cin) return ReadInputDescriptor(STDIN_FILENO, why);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    *why = "cannot be read";
    return std::nullopt;
  }
  return text;
}

// On a terminal a user may wait for vmx while vmx waits for input: say so.
void NoteStandardInput(const ImportRequest& request, std::istream& in, std::ostream& err) {
  if (request.csv != "-" || &in != &std::cin || isatty(STDIN_FILENO) != 1) return;
  err << "vmx: reading the CSV from standard input (end it with Ctrl-D; --csv FILE reads a file)\n";
}

// Why the table cannot take rows before anything is opened for writing:
// the same errors as the other commands (a missing file or table named with
// the path and the tables there are).
std::optional<VmxError> TableError(const TableLookup& lookup) {
  if (lookup.error) return lookup.error;
  if (!lookup.definition) return MissingTableError(lookup);
  return std::nullopt;
}

// A declaration error with the sentence that says what differs.
VmxError Explained(VmxError error, const Schema& schema, const TableLookup& table) {
  error.explanation = ExplainDeclarationError(error, schema, table.definition);
  return error;
}

}  // namespace

int RunImport(const ImportRequest& request, std::istream& in, std::ostream& out,
              std::ostream& err) {
  std::string problem;
  const std::optional<Schema> schema = ReadSchemaFile(request.schema, &problem);
  if (!schema) return ReportUsage(problem, err);
  auto declaration = RuntimeDeclaration::Make(*schema, request.file, false, &problem);
  if (!declaration) return ReportUsage(request.schema + ": " + problem, err);
  const std::string source = request.csv == "-" ? "standard input" : request.csv;
  NoteStandardInput(request, in, err);
  std::string why;
  const std::optional<std::string> text = ReadCsvText(request.csv, in, &why);
  if (!text) return ReportUsage(source + ": " + why, err);
  auto rows = ReadCsv(*text);
  if (const auto* e = std::get_if<CsvError>(&rows)) {
    return ReportUsage(source + ": line " + std::to_string(e->line) + ": " + e->message, err);
  }
  Importer importer(*declaration, source);
  if (!importer.Prepare(std::get<std::vector<CsvRow>>(rows), &problem)) {
    return ReportUsage(problem, err);
  }
  const TableLookup table = LookUpTable(request.file);
  if (const auto missing = TableError(table)) return ReportError(*missing, err);
  filesvc::FileDeclaration& file = declaration->file();
  filesvc::Open(file, kReadWriteDenyNone);
  if (const auto error = DriverError()) return ReportError(Explained(*error, *schema, table), err);
  if (request.stream) filesvc::Stream(file);
  ImportCommits commits(file, request.stream);
  ProgressLine progress(err, isatty(STDERR_FILENO) == 1, "rows", importer.rows());
  importer.SetProgress(&progress);
  const size_t failed = importer.Add(request.append, commits, err);
  progress.Finish(true);
  filesvc::Close(file);
  if (const auto error = DriverError()) return ReportError(*error, err);
  out << "added " << commits.committed() << " of " << importer.rows() << " records\n";
  return failed == 0 ? kExitOk : kExitProblems;
}

}  // namespace kv::vmx
