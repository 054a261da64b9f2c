/*
 * Keeps count of the rows an import has added and, when the import fails, works out how many
 * reached the file and where to resume. Added must be told of accepted rows in the order they were
 * added, since the search for the first lost row rests on that order. Stop fixes the count that
 * committed() returns from then on; Finish flushes deferred rows and turns to Stop if that fails.
 */
#include "tools/vmx/import_commits.h"

#include <algorithm>

#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/file_operation.h"
#include "filesvc/operations/operation_codes.h"
#include "tools/vmx/vmx_output.h"
#include "tools/vmx/vmx_table.h"

namespace kv::vmx {

ImportCommits::ImportCommits(filesvc::FileDeclaration& file, bool stream)
    : file_(file), stream_(stream) {
  if (stream_) records_at_start_ = filesvc::Records(file_);
}

void ImportCommits::Added(size_t row) {
  uint32_t record = 0;
  if (stream_) {
    filesvc::OperationArguments args;
    filesvc::FileOperation(filesvc::kOpPOINTERfile, file_, args);
    if (filesvc::ErrorCode() == 0 && args.value > 0) record = static_cast<uint32_t>(args.value);
  }
  added_.push_back({row, record});
}

bool ImportCommits::StopsImport(int32_t code) { return code != filesvc::kDuplicateKey; }

bool ImportCommits::InFile(uint32_t record) {
  filesvc::GetFilePointer(file_, static_cast<int32_t>(record));
  return filesvc::ErrorCode() == 0;
}

// Rows in the file are a prefix of the rows added: the number of them.
size_t ImportCommits::CommittedPrefix() {
  if (!stream_) return added_.size();
  // FLUSH ends the failed stream (and reports its failure again).
  filesvc::Flush(file_);
  // A single row without a record number rules out the search, so the growth in the record count
  // since the start is used, clamped to the rows added.
  const bool numbered = std::all_of(added_.begin(), added_.end(),
                                    [](const AddedRow& r) { return r.record != 0; });
  if (!numbered) {
    const int64_t grown = int64_t{filesvc::Records(file_)} - records_at_start_;
    return static_cast<size_t>(std::clamp<int64_t>(grown, 0, static_cast<int64_t>(added_.size())));
  }
  size_t low = 0, high = added_.size();  // added_[0, low) in the file, [high, end) not
  while (low < high) {
    // With 10 rows added and 6 in the file, this probes indexes 5, 8, 7 and 6 and ends with low at
    // 6.
    const size_t mid = low + (high - low) / 2;
    if (InFile(added_[mid].record)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

void ImportCommits::Stop(size_t row, std::ostream& err) {
  committed_ = CommittedPrefix();
  stopped_ = true;
  // Refused rows leave gaps: with rows 1, 2 and 4 added and 2 committed, the import resumes at row
  // 4, not 3.
  const size_t resume = committed_ < added_.size() ? added_[committed_].row : row;
  err << "import stopped: the file holds " << committed_ << " of the rows before row " << resume
      << "; resume from row " << resume << '\n';
}

bool ImportCommits::Finish(size_t rows, std::ostream& err) {
  if (!stream_) return true;
  filesvc::Flush(file_);
  if (const auto error = DriverError()) {
    err << "commit: error " << error->code << ": " << filesvc::MessageForCode(error->code) << '\n';
    Stop(rows + 1, err);
    return false;
  }
  return true;
}

}  // namespace kv::vmx
