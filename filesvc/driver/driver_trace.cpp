/*
 * Turns the options in a file's driver string into trace settings and writes what each traced
 * operation did to a shared trace file. MakeTraceSettings parses the string and may open the file;
 * later StartTraceTimer notes a start time and WriteTraceLine uses it to build the operation's
 * line. Both work on the TraceSettings kept in the driver instance, where `on` and `file` change
 * together. With details permitted, the declaration goes out once before the operation's line, and
 * record or key values follow the line. The writers do nothing while tracing is off.
 */
#include "filesvc/driver/driver_trace.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

#include "filesvc/values/binary_float.h"
#include "filesvc/values/data_types.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/errors/error_state.h"
#include "filesvc/operations/operation_codes.h"
#include "filesvc/values/packed_decimal.h"
#include "filesvc/driver/trace_file.h"
#include "platform/clock.h"

namespace kv::filesvc {

namespace {

constexpr std::string_view kLogFileOption = "LOGFILE";
constexpr std::string_view kAllowDetailsOption = "ALLOWDETAILS";

// Compares without regard to case. The casts to unsigned char are needed because toupper is
// undefined for negative values, which a plain char above 0x7F can have.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Strips blanks only, so tabs stay. The result is a view into the argument's characters and must
// not outlive them; text of blanks alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Everything except OFF, NO and 0 counts as on, including an empty value, so "/ALLOWDETAILS="
// switches details on.
bool SwitchValue(std::string_view value) {
  value = Trimmed(value);
  return !(SameLetters(value, "OFF") || value == "0" || SameLetters(value, "NO"));
}

// What the driver string says about tracing.
struct TraceOptions {
  // Empty optional means the option was absent; "/LOGFILE=" gives an empty string instead.
  // MakeTraceSettings starts no trace in either case.
  std::optional<std::string> logFile;
  std::string openingText;
  // Permission to show an encrypted file's data, kept apart from `details`, which is the switch
  // itself. "/ALLOWDETAILS=off" sets this one and leaves the switch off.
  bool allowDetails = false;
  bool details = false;
};

// Walks from slash to slash, reading the letters after each as an option name. An unknown name is
// passed over by searching for the next slash after its letters. When an option is repeated, the
// later one overwrites the earlier.
TraceOptions ParseTraceOptions(std::string_view ds) {
  TraceOptions options;
  size_t at = ds.find('/');
  while (at != std::string_view::npos) {
    size_t nameEnd = at + 1;
    while (nameEnd < ds.size() && std::isalpha(static_cast<unsigned char>(ds[nameEnd]))) {
      ++nameEnd;
    }
    const std::string_view name = ds.substr(at + 1, nameEnd - at - 1);
    size_t next = nameEnd;
    // The equals sign must follow the name directly; otherwise the option is passed over like an
    // unknown one.
    if (SameLetters(name, kLogFileOption) && next < ds.size() && ds[next] == '=') {
      const size_t bracket = ds.find('[', next + 1);
      // The value ends at the bracket, not at a slash, so paths survive. In
      // "/LOGFILE=/tmp/a.log[run]" the equals sign is at 8 and the bracket at 19, which gives the
      // ten characters "/tmp/a.log", and then "run" as the opening text.
      const size_t valueEnd = bracket == std::string_view::npos ? ds.size() : bracket;
      options.logFile = std::string(Trimmed(ds.substr(next + 1, valueEnd - next - 1)));
      next = valueEnd;
      if (bracket != std::string_view::npos) {
        const size_t close = ds.find(']', bracket + 1);
        // Without a closing bracket the text runs to the end of the string.
        const size_t textEnd = close == std::string_view::npos ? ds.size() : close;
        options.openingText = std::string(ds.substr(bracket + 1, textEnd - bracket - 1));
        next = textEnd;
      }
    } else if (SameLetters(name, kAllowDetailsOption)) {
      // find returns npos when no slash follows, and min turns that into the string's end.
      const size_t partEnd = std::min(ds.find('/', nameEnd), ds.size());
      const std::string_view rest = Trimmed(ds.substr(nameEnd, partEnd - nameEnd));
      options.allowDetails = true;
      // Details go on when nothing follows the name or when what follows does not begin with an
      // equals sign. For "/ALLOWDETAILS = off" the rest is "= off", and SwitchValue trims " off"
      // and answers false.
      options.details = rest.empty() || rest[0] != '=' || SwitchValue(rest.substr(1));
      next = partEnd;
    }
    at = next < ds.size() ? ds.find('/', next) : std::string_view::npos;
  }
  return options;
}

// Asks the kernel for its own thread number, which is the one debuggers and process listings show,
// unlike the value of pthread_self.
long CurrentThreadNumber() { return static_cast<long>(::syscall(SYS_gettid)); }

// Process 6699 on thread 345 starts its lines with "1A2B(345) ". The division cuts nanoseconds
// down to milliseconds instead of rounding, so 999999999 gives 999 and the field keeps its three
// digits.
std::string LinePrefix() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char text[96];
  std::snprintf(text, sizeof(text), "%lX(%ld) %02d:%02d:%02d.%03ld ",
                static_cast<unsigned long>(::getpid()), CurrentThreadNumber(), local.tm_hour,
                local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
  return text;
}

std::string Hex(const void* address) {
  char text[32];
  std::snprintf(text, sizeof(text), "%" PRIXPTR, reinterpret_cast<uintptr_t>(address));
  return text;
}

// Gives for example ",STA:STATEKEY[0]". The external name is preferred and the label stands in
// when it is empty. The number counts from zero; it comes from the instance's key entry, or else
// from the key's place in the declaration, and stays -1 when neither knows the key.
std::string KeyPart(const DriverInstance& instance, const FileDeclaration& file,
                    const KeyDeclaration* key) {
  if (key == nullptr) return {};
  std::string name = DeclaredText(key->name, key->nameLength);
  if (name.empty()) name = DeclaredText(key->label, key->labelLength);
  long number = -1;
  if (const DriverKeyEntry* entry = instance.KeyEntry(key)) {
    number = static_cast<long>(entry->number);
  } else if (file.keys != nullptr) {
    for (uint32_t i = 0; i < file.keyCount; ++i) {
      if (file.keys[i] == key) number = static_cast<long>(i);
    }
  }
  return "," + name + "[" + std::to_string(number) + "]";
}

// The text for an ordinary error ends in a blank, but the file error message is passed on as it
// is. A result of -1 adds no text, just like success, although WriteTraceLine still writes no
// values for it.
std::string Outcome(int32_t result) {
  if (result == kNoError || result == -1) return {};
  if (result == kFileSystemError) return FileErrorText();
  return "Error: " + ErrorMessage(result) + " ";
}

// The details switch is needed for every file; allowDetails matters only when the instance is
// encrypted. Turning the switch on through a property therefore does not expose an encrypted file.
bool DetailsAllowed(const DriverInstance& instance) {
  const TraceSettings& trace = instance.trace;
  if (!trace.details) return false;
  return (instance.attributes & kInstanceEncrypt) == 0 || trace.allowDetails;
}

// Chooses the operations after which the record's values are written. SETkeykey and SETkeykeyptr
// are absent because WriteTraceLine gives them the key's fields instead.
bool WritesRecordDetails(int32_t opcode) {
  switch (opcode) {
    case kOpADD: case kOpAPPEND: case kOpDELETE: case kOpGETfilekey: case kOpGETfileptr:
    case kOpGETkeyptr: case kOpNEXT: case kOpPUT: case kOpPREVIOUS: case kOpADDfilelen:
    case kOpGETfileptrlen: case kOpPUTfileptr: case kOpPUTfileptrlen: case kOpAPPENDlen:
    case kOpREGETfile: case kOpREGETkey:
      return true;
    default:
      return false;
  }
}

// --- Field values -------------------------------------------------------------

template <typename T>
T Load(const uint8_t* bytes) {
  T value;
  // Fields lie at whatever offset the record layout gives them, so they may be unaligned. Copying
  // the bytes avoids reading through a misaligned pointer.
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

std::string Printable(std::string_view text) {
  std::string out;
  // Control characters become dots so that a line break in a field can't split a trace line.
  // Without the cast, bytes from 0x80 up could be negative and would turn into dots too.
  for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '.' : c);
  return out;
}

// Formats one array element. The numeric cases read as many bytes as their C++ type has, whatever
// elementSize says, so `bytes` must point at a complete value of the field's type.
std::string ElementText(const DriverFieldEntry& field, const uint8_t* bytes) {
  char text[64];
  const std::span<const uint8_t> element(bytes, field.elementSize);
  switch (static_cast<DataType>(field.type)) {
    case DataType::BYTE: return std::to_string(bytes[0]);
    case DataType::SHORT: return std::to_string(Load<int16_t>(bytes));
    case DataType::USHORT: return std::to_string(Load<uint16_t>(bytes));
    case DataType::LONG: return std::to_string(Load<int32_t>(bytes));
    case DataType::ULONG: return std::to_string(Load<uint32_t>(bytes));
    case DataType::DATE:
    case DataType::TIME:
      // Shows the stored 32-bit value as eight hexadecimal digits, without converting it to a
      // calendar date or clock time.
      std::snprintf(text, sizeof(text), "%08" PRIX32, Load<uint32_t>(bytes));
      return text;
    case DataType::SREAL:
      // Nine significant digits are enough to tell any two floats apart, as seventeen are for
      // doubles below.
      std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(Load<float>(bytes)));
      return text;
    case DataType::REAL:
      std::snprintf(text, sizeof(text), "%.17g", Load<double>(bytes));
      return text;
    case DataType::BFLOAT4:
      std::snprintf(text, sizeof(text), "%.9g", DecodeBfloat4(bytes));
      return text;
    case DataType::BFLOAT8:
      std::snprintf(text, sizeof(text), "%.17g", DecodeBfloat8(bytes));
      return text;
    case DataType::DECIMAL:
    case DataType::PDECIMAL: {
      const DecimalForm form =
          field.type == TypeNumber(DataType::DECIMAL) ? DecimalForm::kDecimal : DecimalForm::kPDecimal;
      // A question mark stands for digits that do not decode as a decimal.
      return DecodeDecimalText(form, element, field.decimalPlaces).value_or("?");
    }
    case DataType::STRING: {
      std::string_view value(reinterpret_cast<const char*>(bytes), field.elementSize);
      const size_t last = value.find_last_not_of(' ');
      // Trailing blanks are padding and are cut. For a field of blanks alone `last` is npos, and
      // the value is shown as ''.
      return "'" + Printable(value.substr(0, last == std::string_view::npos ? 0 : last + 1)) + "'";
    }
    case DataType::CSTRING: {
      std::string_view value(reinterpret_cast<const char*>(bytes), field.elementSize);
      // A value that fills its field has no terminator; min then takes the whole field.
      return "'" + Printable(value.substr(0, std::min(value.find('\0'), value.size()))) + "'";
    }
    case DataType::PSTRING: {
      if (field.elementSize == 0) return "''";
      // The first byte holds the length and is capped at the bytes that follow it: with an
      // elementSize of 5, a length byte of 200 gives 4. The check for size zero above keeps the
      // subtraction from wrapping round.
      const size_t length = std::min<size_t>(bytes[0], field.elementSize - 1);
      return "'" + Printable(std::string_view(reinterpret_cast<const char*>(bytes) + 1, length)) + "'";
    }
    default: {
      std::string out;
      for (uint8_t b : element) {
        std::snprintf(text, sizeof(text), "%02X", b);
        out += text;
      }
      return out;
    }
  }
}

// A field without label or name is shown by its position counted from one, so number 0 becomes
// "(1)". Array elements lie elementSize bytes apart and are joined with commas. Without a record
// buffer the line stops after the equals sign.
std::string FieldValue(const DriverInstance& instance, const DriverFieldEntry& field) {
  std::string value = !field.label.empty() ? field.label : field.name;
  if (value.empty()) value = "(" + std::to_string(field.number + 1) + ")";
  value += " = ";
  if (instance.recordBuffer == nullptr) return value;
  for (uint32_t e = 0; e < field.elementCount; ++e) {
    if (e > 0) value += ",";
    value += ElementText(field, instance.recordBuffer + field.offset + e * field.elementSize);
  }
  return value;
}

std::string MemoValue(const DriverMemoEntry& memo) {
  // The padding byte is zero for a binary memo and a blank for a text memo, the same bytes
  // SetMemoValue fills with. Cutting it from the end shows a text memo "AB" followed by blanks as
  // "41 42 ".
  const uint8_t insignificant = (memo.attributes & kMemoBinary) ? 0 : ' ';
  size_t length = memo.buffer.size();
  while (length > 0 && memo.buffer[length - 1] == insignificant) --length;
  std::string value = (memo.label.empty() ? memo.externalName : memo.label) + " = ";
  char text[8];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(text, sizeof(text), "%02X ", memo.buffer[i]);
    value += text;
  }
  return value;
}

void WriteRecordDetails(TraceSettings& trace, const DriverInstance& instance) {
  for (const DriverFieldEntry& field : instance.fields) {
    // A group has no value of its own to show, since its members are entries in the same table.
    // MEMO fields are left to the loop over the memos below, which passes over BLOBs, so their
    // contents are not written.
    if (field.type == TypeNumber(DataType::GROUP)) continue;
    if (field.type == TypeNumber(DataType::MEMO) || field.type == TypeNumber(DataType::BLOB)) continue;
    trace.file->WriteLine("  " + FieldValue(instance, field), trace.flush);
  }
  for (const std::unique_ptr<DriverMemoEntry>& memo : instance.memos) {
    if (!memo->IsBlob()) trace.file->WriteLine("  " + MemoValue(*memo), trace.flush);
  }
}

void WriteKeyDetails(TraceSettings& trace, const DriverInstance& instance,
                     const KeyDeclaration* key) {
  const DriverKeyEntry* entry = instance.KeyEntry(key);
  if (entry == nullptr) return;
  for (const DriverKeyComponent& component : entry->components) {
    trace.file->WriteLine("  " + FieldValue(instance, *component.field), trace.flush);
  }
}

// --- Declaration syntax -------------------------------------------------------

std::string TypeText(const DriverFieldEntry& field) {
  std::string text = DataTypeName(field.type);
  if (IsStringType(field.type)) {
    // A string declared with a picture shows the picture in place of its length.
    text += "(" + (field.picture.empty() ? std::to_string(field.elementLength) : field.picture) + ")";
  } else if (IsDecimalType(field.type)) {
    text += "(" + std::to_string(DecimalDigits(field.decimalSize)) + "," +
            std::to_string(field.decimalPlaces) + ")";
  }
  return text;
}

std::string FieldLine(const DriverInstance& instance, const DriverFieldEntry& field) {
  std::string line = field.label + " " + TypeText(field);
  // The dimensions come from the layout's table, indexed by the field's number, so a number beyond
  // that table leaves DIM out instead of reading past the end.
  if (field.number < instance.layout.fields.size()) {
    for (uint32_t extent : instance.layout.fields[field.number].declared.dimensions) {
      line += ", DIM(" + std::to_string(extent) + ")";
    }
  }
  // `overlays` counts from one, with 0 for none: a value of 3 names fields[2].
  if (field.overlays > 0 && field.overlays <= instance.fields.size()) {
    line += ", OVER(" + instance.fields[field.overlays - 1].label + ")";
  }
  if (!field.externalName.empty()) line += ", NAME('" + field.externalName + "')";
  return line;
}

// An ascending single-field key reads "STA:STATEKEY KEY(+STA:STATE),OPT,NOCASE". Every component
// must point at its field, because the pointer is followed without a check.
std::string KeyLine(const DriverKeyEntry& key) {
  std::string line = key.label + ((key.attributes & kDriverKeyIndex) ? " INDEX(" : " KEY(");
  for (size_t c = 0; c < key.components.size(); ++c) {
    if (c > 0) line += ",";
    line += (key.components[c].descending ? "-" : "+") + key.components[c].field->label;
  }
  line += ")";
  if (key.attributes & kDriverKeyDup) line += ",DUP";
  if (key.attributes & kDriverKeyOpt) line += ",OPT";
  if (key.attributes & kDriverKeyNocase) line += ",NOCASE";
  if (key.attributes & kDriverKeyPrimary) line += ",PRIMARY";
  if (!key.externalName.empty()) line += ",NAME('" + key.externalName + "')";
  return line;
}

std::string MemoLine(const DriverMemoEntry& memo) {
  std::string line = memo.label + (memo.IsBlob() ? " BLOB" : " MEMO(" + std::to_string(memo.size) + ")");
  if (memo.attributes & kMemoBinary) line += ",BINARY";
  if (!memo.externalName.empty()) line += ",NAME('" + memo.externalName + "')";
  return line;
}

void WriteDeclaration(TraceSettings& trace, const DriverInstance& instance,
                      const FileDeclaration& file) {
  const std::string text = TraceDeclaration(instance, file);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // On the last line `end` is npos; substr cuts the resulting large count down to what is left,
    // and the loop ends just after.
    trace.file->WriteLine(std::string_view(text).substr(start, end - start), trace.flush);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

TraceSettings MakeTraceSettings(std::string_view driverName, std::string_view driverString) {
  TraceSettings trace;
  // A default name such as "RECORDING.LOG", which stays in place until a trace file has really
  // been opened.
  trace.traceFileName = std::string(driverName) + ".LOG";
  const TraceOptions options = ParseTraceOptions(driverString);
  trace.allowDetails = options.allowDetails;
  trace.details = options.details;
  if (options.logFile && !options.logFile->empty()) {
    SetTraceFile(trace, *options.logFile);
    if (trace.on && !options.openingText.empty()) WriteTraceText(trace, options.openingText);
  }
  return trace;
}

// Lets go of the current file before opening the next, so a name that can't be opened also ends
// the earlier trace. In that case traceFileName keeps its previous value.
void SetTraceFile(TraceSettings& trace, std::string_view name) {
  ReleaseTrace(trace);
  if (name.empty()) return;
  trace.file = TraceFile::Acquire(std::string(name));
  trace.on = trace.file != nullptr;
  if (trace.on) {
    trace.traceFileName = std::string(name);
    // Tracing may start in the middle of the property assignment that asks for it, and that
    // assignment gets a line too. Its elapsed time counts from here.
    StartTraceTimer(trace);
  }
}

// Other instances may hold the same TraceFile, so only this reference is dropped. The details and
// flush switches and declarationWritten stay as they are, so a later start does not repeat the
// declaration.
void ReleaseTrace(TraceSettings& trace) {
  trace.file.reset();
  trace.on = false;
}

void StartTraceTimer(TraceSettings& trace) { trace.startTime = platform::TickCount(); }

// Splits the count by division and remainder: 12345 gives 123 and 45. Padding to two digits makes
// 5 read "0.05 secs" and not "0.5 secs".
std::string TraceElapsed(uint32_t hundredths) {
  char text[48];
  std::snprintf(text, sizeof(text), "%ld.%02ld secs", static_cast<long>(hundredths / 100),
                static_cast<long>(hundredths % 100));
  return text;
}

void WriteTraceLine(DriverInstance& instance, FileDeclaration& file, int32_t opcode,
                    const KeyDeclaration* key, int32_t result) {
  TraceSettings& trace = instance.trace;
  if (!trace.on || trace.file == nullptr) return;
  // Taken before anything is formatted or written, so the trace's own work is not counted. Being
  // unsigned, the difference survives a wrap of a 32-bit counter: from 0xFFFFFFF0 to 0x10 is 32
  // hundredths.
  const uint32_t elapsed = platform::TickCount() - trace.startTime;
  const bool details = DetailsAllowed(instance);
  if (details && !trace.declarationWritten) {
    // The declaration comes before the line of the first operation that is traced with details
    // permitted, even if that operation failed.
    trace.declarationWritten = true;
    WriteDeclaration(trace, instance, file);
  }
  std::string line = LinePrefix();
  line += OperationName(opcode);
  line += "(" + instance.name + ":" + Hex(&file);
  if (IsKeyOperation(opcode)) line += KeyPart(instance, file, key);
  // Success adds no outcome text, which leaves two blanks before "Time Taken:".
  line += ") " + Outcome(result) + " Time Taken:" + TraceElapsed(elapsed);
  trace.file->WriteLine(line, trace.flush);
  // Values follow only a plain success, so an operation that failed gets its line alone.
  if (!details || result != kNoError) return;
  if (WritesRecordDetails(opcode)) WriteRecordDetails(trace, instance);
  if (opcode == kOpSETkeykey || opcode == kOpSETkeykeyptr) WriteKeyDetails(trace, instance, key);
}

// The text goes out as given, without process number, time or operation name.
void WriteTraceText(TraceSettings& trace, std::string_view text) {
  if (!trace.on || trace.file == nullptr) return;
  trace.file->WriteLine(text, trace.flush);
}

namespace {

// A driver string as the trace shows it: a password given in it (a
// connection string's password=... or the secret of user:secret@ in a URI)
// is written as asterisks, as the owner password is.
std::string WithoutPasswords(const std::string& driverString) {
  // The quoted form is tried first because it may hold blanks and escaped quotes, at which the
  // second form would stop too early. The first group is put back, so "Password = abc user=ann"
  // becomes "Password = ****** user=ann". Both patterns are static and compiled only once.
  static const std::regex keyword(R"((password\s*=\s*)('([^'\\]|\\.)*'|[^\s/]+))",
                                  std::regex::icase);
  // Keeps the user name and the "@" and replaces what stands between: "://ann:secret@db" becomes
  // "://ann:******@db".
  static const std::regex uri(R"((://[^:/@\s]*:)[^@\s]*@)");
  return std::regex_replace(std::regex_replace(driverString, keyword, "$1******"), uri,
                            "$1******@");
}

}  // namespace

// Names, owner and driver string come from the instance, where properties may have replaced them;
// the attributes come from the declaration. The owner is shown as a fixed row of asterisks, which
// does not give away its length.
std::string TraceDeclaration(const DriverInstance& instance, const FileDeclaration& file) {
  std::string text = "FILE,DRIVER('" + instance.driverName + "'";
  if (!instance.driverString.empty()) text += ",'" + WithoutPasswords(instance.driverString) + "'";
  text += ")";
  if (!instance.owner.empty()) text += ",OWNER(******)";
  text += ",NAME('" + instance.name + "')";
  if (file.attributes & kFileCreate) text += ",CREATE";
  if (file.attributes & kFileEncrypt) text += ",ENCRYPT";
  if (file.attributes & kFileReclaim) text += ",RECLAIM";
  if (file.attributes & kFileThread) text += ",THREAD";
  text += "\n";
  for (const std::unique_ptr<DriverKeyEntry>& key : instance.keys) text += KeyLine(*key) + "\n";
  for (const std::unique_ptr<DriverMemoEntry>& memo : instance.memos) text += MemoLine(*memo) + "\n";
  text += "RECORD\n";
  std::vector<size_t> groupEnds;  // index after each open group's last member
  for (const DriverFieldEntry& field : instance.fields) {
    // A loop and not a single test, because several nested groups can end at the same field.
    // Popping first sets END at the indentation of the group's own line.
    while (!groupEnds.empty() && field.number >= groupEnds.back()) {
      groupEnds.pop_back();
      text += std::string(2 * (groupEnds.size() + 1), ' ') + "END\n";
    }
    text += std::string(2 * (groupEnds.size() + 1), ' ') + FieldLine(instance, field) + "\n";
    if (field.type == TypeNumber(DataType::GROUP)) {
      // Group number 2 with 3 members ends at 6, so fields 3 to 5 are indented and END comes
      // before field 6. For nested groups this relies on memberCount counting the inner members as
      // well.
      groupEnds.push_back(field.number + 1 + static_cast<size_t>(field.memberCount));
    }
  }
  // Groups that reach the end of the record have no following field to close them.
  while (!groupEnds.empty()) {
    groupEnds.pop_back();
    text += std::string(2 * (groupEnds.size() + 1), ' ') + "END\n";
  }
  text += "END";
  return text;
}

}  // namespace kv::filesvc
