// ImportCommits: which rows of an import are in the file for certain.
//
// A row counts as added only once its commit succeeded. Without --stream
// every ADD commits on its own, so an ADD answered with success is in the
// file. With --stream the commits are deferred, and a deferred commit that
// fails loses every row since the last good one; the driver then refuses
// the rest of the stream. Since commits write the rows in the order they
// were added, the rows in the file are a prefix of those added: the first
// record number missing from the file is the first row lost, found by a
// binary search over the record numbers the ADDs were given.
//
// Only a duplicate key refuses a single row (the rows were all checked
// before the import began); any other error is a failure of the file, which
// stops the import with how many rows are in the file and from which row to
// resume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "filesvc/declarations/declarations.h"

namespace kv::vmx {

class ImportCommits {
 public:
  // `file` is open; its records are counted now.
  ImportCommits(filesvc::FileDeclaration& file, bool stream);

  // Row `row` (from 1) was added with success.
  void Added(size_t row);
  // Whether an error of ADD stops the import (anything but a duplicate).
  static bool StopsImport(int32_t code);
  // After the error that stopped the import at `row`: finds what the file
  // holds and says so on `err`.
  void Stop(size_t row, std::ostream& err);
  // After the last of `rows` rows: with --stream commits what is deferred;
  // false (and Stop) when that commit fails.
  bool Finish(size_t rows, std::ostream& err);

  // The rows in the file for certain.
  size_t committed() const { return stopped_ ? committed_ : added_.size(); }

 private:
  struct AddedRow {
    size_t row;
    uint32_t record;  // 0: not known (APPEND)
  };
  bool InFile(uint32_t record);
  size_t CommittedPrefix();

  filesvc::FileDeclaration& file_;
  bool stream_;
  int64_t records_at_start_ = 0;
  std::vector<AddedRow> added_;
  bool stopped_ = false;
  size_t committed_ = 0;
};

}  // namespace kv::vmx
