// EngineOptions: the tuning options of a Velmarix table instance, and the
// option texts through which a program reads and changes them.
//
// An option text is an option name, optionally followed by blanks, "=",
// blanks and a new value ("FULLBUILD=on", "DecimalCheck", "TCF=/srv/x.tcf").
// The name is recognised, without regard to case, by its first letters:
// "DecimalCheck", "FULLBUILD", "FLAGS", "PNMQ" (before "PNM"), "PNM", "TCF",
// "CACHESIZE".
// A text comes from SEND, one at a time, or from a declaration's driver
// string, where the text after every "/" is applied in order.
//
// Guarantees:
//  - ApplyOption answers the option's value as it was before the call, and
//    an empty text for an unknown option or one that needs an open table
//    while none is open; those change nothing.
//  - A text without "=" only reads. A value that cannot be taken (a FLAGS
//    value that is not an unsigned 32-bit decimal number, a PNMQ value that
//    is not a decimal address, a CACHESIZE value that is not a size)
//    changes nothing.
//  - Nothing here touches a file or memory outside its arguments: options
//    that live outside the instance (FLAGS in the table's statistics record,
//    TCF and CACHESIZE for the whole process, the table name queries) go
//    through the OptionHost the caller provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::engine {

// The options kept in one table instance.
struct EngineOptions {
  // OFF: DECIMAL and PDECIMAL places and sizes are not compared with the
  // stored definition when the table is opened.
  bool decimal_check = true;
  // ON: every build removes and rebuilds all entries of a key, and BUILDfile
  // and PACK first store the runtime's collation tables as the table's own.
  bool full_build = false;
  bool operator==(const EngineOptions&) const = default;
};

// The option a text names.
enum class OptionName : uint8_t {
  kUnknown,
  kDecimalCheck,    // "DecimalCheck"
  kFullBuild,       // "FULLBUILD"
  kFlags,           // "FLAGS": the table's free 32-bit value
  kTableNameQueue,  // "PNMQ": fill a queue with the file's table names
  kNextTableName,   // "PNM": the first table name after the given one
  kControlFile,     // "TCF": the process's transaction control file
  kCacheSize,       // "CACHESIZE": the process's page cache budget in bytes
};

// An option text taken apart. `value` is absent when the text has no "="
// after the name (a read); it starts after the blanks that follow "=" and
// runs to the end of the text.
struct OptionText {
  OptionName name = OptionName::kUnknown;
  std::optional<std::string_view> value;
  bool operator==(const OptionText&) const = default;
};

// Takes an option text apart; points into `text`. Text after the name that
// is neither blanks nor "=" makes the text a read of that option.
OptionText ParseOptionText(std::string_view text);

// What an option text may need beyond the instance: the open table, the
// file's table names and the process-wide control file setting. The
// operation layer implements it for the instance at hand.
class OptionHost {
 public:
  virtual ~OptionHost() = default;

  // Whether the instance has its table open (FLAGS and PNM need it).
  virtual bool TableOpen() const = 0;
  // FLAGS: the second value of the open table's data statistics record.
  virtual uint32_t TableFlags() = 0;
  // FLAGS: stores the value there, switching the file to writer mode; the
  // after-operation step commits it.
  virtual void SetTableFlags(uint32_t flags) = 0;
  // PNM: the first table name of the file that sorts after `name` (the
  // first table for an empty name), empty when there is none.
  virtual std::string TableNameAfter(std::string_view name) = 0;
  // PNMQ: fills the queue known by `queue` with the names of all tables of
  // the file, in name order; works on a closed table too. `queue` comes
  // from the program's text: the host must only accept a queue it has
  // handed out or registered, never treat the number as a memory address.
  virtual void FillTableNameQueue(uint64_t queue) = 0;
  // TCF: the control file every transaction of the process uses instead of
  // the default one, empty when none is set.
  virtual std::string ControlFile() const = 0;
  virtual void SetControlFile(std::string name) = 0;
  // CACHESIZE: the page cache budget every file of the process shares.
  virtual size_t CacheSize() const = 0;
  virtual void SetCacheSize(size_t bytes) = 0;
};

// SEND(file, text): applies one option text and answers the option's value
// before the call ("ON"/"OFF", FLAGS and CACHESIZE in decimal, the TCF name,
// the PNM name; empty for PNMQ and for texts that do nothing). A CACHESIZE
// value is decimal digits with an optional K, M or G (KiB, MiB, GiB), ending
// at a blank or "/".
std::string ApplyOption(EngineOptions& options, OptionHost& host, std::string_view text);

// Applies the text after every "/" of a driver string, in order, each text
// running to the end of the driver string (so a TCF value, which takes all
// of it, belongs last). The answers are dropped.
void ApplyDriverString(EngineOptions& options, OptionHost& host, std::string_view driver_string);

// Property 29232: a non-empty value turns FULLBUILD on, an empty one off;
// reading gives "1" when on and an empty text when off.
void SetFullBuildProperty(EngineOptions& options, std::string_view value);
std::string FullBuildProperty(const EngineOptions& options);

}  // namespace kv::engine
