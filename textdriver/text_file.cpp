/*
 * Appends lines to text files through an operating-system handle and turns failures into the
 * runtime's error codes. TextFile::Open gets the handle and, for a shared file, builds the append
 * lock on it. Append then takes the lock, finds the offset, formats the line and writes it,
 * calling Restore if the write fails. Restore undoes the write from the start and end offsets that
 * FindAppendOffset stored. Close flushes if a write was tried, then drops the lock object before
 * the handle it was built on.
 */
#include "textdriver/text_file.h"

#include <utility>

#include "filesvc/errors/error_codes.h"
#include "platform/os_error.h"

namespace kv::textdriver {

namespace {

using filesvc::kAccessDenied;

int32_t LastOpenFailure() { return OpenFailureCode(platform::GetLastOsError()); }

}  // namespace

int32_t OpenFailureCode(uint32_t os_error) {
  switch (os_error) {
    case platform::kOsSharingViolation:
    case platform::kOsAccessDenied: return filesvc::kAccessDenied;
    case platform::kOsInvalidName:
    case platform::kOsFilenameTooLong: return filesvc::kInvalidFilename;
    case platform::kOsPathNotFound: return filesvc::kPathNotFound;
    default: return static_cast<int32_t>(os_error);
  }
}

int32_t CreateTextFile(const std::string& path) {
  auto file = platform::File::Open(path, platform::Access::kWrite, platform::Share::kDenyAll,
                                   platform::Disposition::kCreateAlways);
  return file == nullptr ? LastOpenFailure() : 0;
}

std::unique_ptr<TextFile> TextFile::Open(const std::string& path, const OpenMode& mode,
                                         int32_t* error) {
  auto file = platform::File::Open(path, mode.access, mode.share,
                                   platform::Disposition::kOpenExisting);
  if (file == nullptr) {
    *error = LastOpenFailure();
    return nullptr;
  }
  *error = 0;
  return std::unique_ptr<TextFile>(new TextFile(std::move(file), path, mode));
}

TextFile::TextFile(std::unique_ptr<platform::File> file, std::string path, const OpenMode& mode)
    : file_(std::move(file)), path_(std::move(path)), mode_(mode) {
  if (mode_.shared()) lock_ = std::make_unique<AppendLock>(*file_);
}

int32_t TextFile::Append(std::span<const uint8_t> record, const LineFormat& format,
                         bool over_end_mark) {
  if (file_ == nullptr || mode_.readOnly()) return kAccessDenied;
  if (lock_ != nullptr && !lock_->Acquire()) return kAccessDenied;
  // Holds the lock up to every return below, so that no other program can append between the size
  // being read and the line being written or undone. The pointer is null for a file that is not
  // shared.
  ScopedAppendLock held(lock_.get());

  uint64_t end = 0;
  uint64_t start = 0;
  if (!FindAppendOffset(over_end_mark, &end, &start)) return kAccessDenied;
  const std::string line = FormatLine(record, format);
  // Set before the write, because a failed write and its repair may also have changed the file;
  // Close then still flushes.
  wrote_ = true;
  // An empty line still takes the place of the Ctrl-Z it was to overwrite.
  const bool ok = line.empty() ? (start == end || file_->SetEnd(start))
                               : file_->Write(start, line.data(), line.size());
  if (!ok) {
    Restore(end, start);
    return kAccessDenied;
  }
  return 0;
}

bool TextFile::FindAppendOffset(bool over_end_mark, uint64_t* end, uint64_t* start) {
  if (!file_->Size(end)) return false;
  *start = *end;
  // The last byte can only be examined through a handle that may read.
  if (!over_end_mark || *end == 0 || !platform::HasRead(mode_.access)) return true;
  uint8_t last = 0;
  size_t got = 0;
  if (!file_->Read(*end - 1, &last, 1, &got)) return false;
  // In a file of 10 bytes ending in Ctrl-Z, end is 10 and start becomes 9.
  if (got == 1 && last == kCtrlZ) *start = *end - 1;
  return true;
}

void TextFile::Restore(uint64_t end, uint64_t start) {
  const uint32_t reason = platform::GetLastOsError();
  file_->SetEnd(start);
  if (start < end) {
    const uint8_t ctrl_z = kCtrlZ;
    file_->Write(start, &ctrl_z, 1);
  }
  // The caller reports the write's failure, not that of the repair.
  platform::SetLastOsError(reason);
}

int32_t TextFile::Close() {
  if (file_ == nullptr) return 0;
  const bool committed = !wrote_ || file_->Flush();
  // Read before the resets, since closing the handle may replace the last-error value.
  const uint32_t reason = platform::GetLastOsError();
  lock_.reset();
  file_.reset();
  if (committed) return 0;
  platform::SetLastOsError(reason);
  return filesvc::kOsErrorBase + static_cast<int32_t>(reason);
}

}  // namespace kv::textdriver
