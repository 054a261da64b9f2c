// TextOptions: the per-file options of the text-line driver.
//
// Every text file carries these settings, given in the declaration's driver
// string as "/NAME=value" parts or changed one at a time with SEND:
//
//   CLIP         ON   trailing blanks of the record are not written
//   CTRLZISEOF   ON   a Ctrl-Z (26) at the end of the file marks its end and is
//                     overwritten by the next appended line
//   ENDOFRECORD  2,13,10  the bytes written after each record: a count, then
//                     that many byte values, all in decimal
//   FILEBUFFERS  set by OPEN  the read/write buffer in units of 512 bytes,
//                     never below the record length
//   QUICKSCAN    ON for a file opened deny all, deny write or deny read:
//                     buffered reading
//   TAB          8    tab width used when reading
//
// Lines are written through at once (textdriver/text_file.h), and reading is
// not provided, so FILEBUFFERS, QUICKSCAN and TAB change nothing on disk; they
// are kept and answered so that a program can set and read them back.
//
// ApplyOption is the one rule for a single option text: a name matched
// without regard to case, optionally followed by blanks, "=", blanks and a new
// value. It answers the value the option had before the call, in the form
// shown above ("ON"/"OFF", a decimal number, or the ENDOFRECORD list).
// Switches take ON or OFF in any case; numbers are decimal; TAB lies between
// 1 and 256, FILEBUFFERS at most kMaxFileBufferUnits. An
// unknown name, or a value that is not of the option's form, changes nothing;
// an unknown name answers an empty text. Nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::textdriver {

// The unit of FILEBUFFERS.
inline constexpr uint32_t kFileBufferUnit = 512;
// The largest count of FILEBUFFERS units accepted (64 MiB of buffer).
inline constexpr uint32_t kMaxFileBufferUnits = 131072;
// The most end-of-record bytes an ENDOFRECORD value may list.
inline constexpr uint32_t kMaxEndOfRecordBytes = 255;

struct TextOptions {
  bool clip = true;
  bool ctrlZIsEof = true;
  std::string endOfRecord = "\r\n";
  uint32_t bufferBytes = 0;  // the buffer size in bytes; never below the record length
  bool quickScan = false;
  uint32_t tab = 8;
  uint32_t recordLength = 0;  // the floor of bufferBytes
};

// The options of a file whose record is `record_length` bytes, before it is
// opened: the defaults, with the buffer a deny-none OPEN would set up.
TextOptions DefaultTextOptions(uint32_t record_length);

// What OPEN sets up for its sharing: a 1024-byte buffer and buffered reading
// when the file is opened deny all, deny write or deny read, else 512 bytes
// and no buffered reading; the buffer is at least twice the record length.
// The other options stay as they are.
void SetUpForOpen(TextOptions& options, bool exclusive_sharing);

// Applies one option text (see above) and returns the option's value before
// the call.
std::string ApplyOption(TextOptions& options, std::string_view text);

// Applies every option of a driver string: the text after each "/", up to the
// next "/", in order. Parts that name no option of this driver are left to
// others (tracing reads its own options from the same string).
void ApplyDriverString(TextOptions& options, std::string_view driver_string);

// FILEBUFFERS as reported: the buffer in whole 512-byte units, rounded up.
uint32_t FileBufferUnits(const TextOptions& options);

}  // namespace kv::textdriver
