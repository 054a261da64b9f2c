// TextFile: one open text file of the text-line driver, written line by line.
//
// A TextFile owns the operating-system handle of an open text file and knows
// how it was opened. Append adds one record as one line at the end of the
// file and guarantees:
//   - a read-only file is never written (5);
//   - on a shared (deny-none) file the line is written under the first-byte
//     append lock (textdriver/append_lock.h), and the end of the file is taken
//     from the operating system under that lock, so lines of several programs
//     never overwrite or interleave with each other;
//   - the first line after opening a file whose last byte is Ctrl-Z (with
//     CTRLZISEOF) is written over that byte;
//   - a line is either written whole or not at all: when the write fails, the
//     file is cut back to the length it had and a Ctrl-Z that was being
//     overwritten is put back (as far as the file still lets itself be
//     written), and the failure is reported (5).
// Each line goes to the operating system as soon as it is appended; there is
// no write buffer to lose. Close commits what was written to disk
// (fdatasync) before it closes, and reports a failed commit.
//
// Results are error codes of the runtime (filesvc/errors/error_codes.h): 0 on
// success. The last-error value (platform/os_error.h) tells the reason of a
// failure. Not thread-safe: the driver serialises the use of one file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"
#include "textdriver/append_lock.h"
#include "textdriver/open_mode.h"
#include "textdriver/text_line.h"

namespace kv::textdriver {

// The Ctrl-Z byte that may mark the end of a text file.
inline constexpr uint8_t kCtrlZ = 26;

// The runtime's code for a failed create or open: 5 for a sharing violation
// (or an access refused by another handle's sharing), 45 for an invalid or
// too long name, 3 for a bad path, otherwise the operating system's number.
int32_t OpenFailureCode(uint32_t os_error);

// Creates the file at `path` empty, truncating an existing one, and closes it
// again. The create is refused (5) while another handle has the file open, so
// that a line being appended is never cut away under its writer.
int32_t CreateTextFile(const std::string& path);

class TextFile {
 public:
  // Opens the existing file at `path`. On failure returns nullptr and stores
  // the code in *error.
  static std::unique_ptr<TextFile> Open(const std::string& path, const OpenMode& mode,
                                        int32_t* error);

  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // Closes without committing; Close is the orderly way.
  ~TextFile() = default;

  // Appends `record` as one line formatted by `format`; with `over_end_mark`
  // a Ctrl-Z that ends the file is overwritten by the line.
  int32_t Append(std::span<const uint8_t> record, const LineFormat& format, bool over_end_mark);

  // Commits and closes the handle; the object must not be used for I/O
  // afterwards. Returns 0, or the operating-system code (300 plus its number)
  // when the commit failed. The handle is closed in either case.
  int32_t Close();

  const std::string& path() const { return path_; }
  const OpenMode& mode() const { return mode_; }
  bool open() const { return file_ != nullptr; }

 private:
  TextFile(std::unique_ptr<platform::File> file, std::string path, const OpenMode& mode);

  // Where the next line starts: the end of the file, or one byte earlier over
  // a final Ctrl-Z with `over_end_mark`. False when the file cannot be
  // examined.
  bool FindAppendOffset(bool over_end_mark, uint64_t* end, uint64_t* start);
  // Puts the file back as it was before a failed write.
  void Restore(uint64_t end, uint64_t start);

  std::unique_ptr<platform::File> file_;
  std::string path_;
  OpenMode mode_;
  std::unique_ptr<AppendLock> lock_;
  bool wrote_ = false;     // something may need committing
};

}  // namespace kv::textdriver
