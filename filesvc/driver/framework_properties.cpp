/*
 * Answers the numbered properties that the framework itself handles for a file or a key, reading
 * and changing the driver instance. PropertyNumber turns the property text into a number and a
 * switch picks the action. A returned code means the property was dealt with, with any answer
 * placed in args.result; an empty optional means it was not handled here. Trace properties go
 * through driver_trace's functions or set its switches directly, so they act on the same settings
 * the driver string filled in.
 */
#include "filesvc/driver/framework_properties.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "filesvc/declarations/activity_record.h"
#include "filesvc/driver/driver.h"
#include "filesvc/driver/driver_trace.h"
#include "filesvc/errors/error_codes.h"
#include "filesvc/driver/state_rules.h"

namespace kv::filesvc {

namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Only empty text and "0" switch off. The words OFF and NO are not recognised here, unlike in the
// driver string's ALLOWDETAILS.
bool SwitchedOn(std::string_view value) {
  value = Trimmed(value);
  return !value.empty() && value != "0";
}

// Off is answered as empty text, whereas the logout and thread properties answer "0".
const char* Flag(bool on) { return on ? "1" : ""; }

// Stores the answer and reports success in one step, which lets each case return directly.
std::optional<int32_t> Answer(OperationArguments& args, std::string value) {
  args.result = std::move(value);
  return kNoError;
}

// Reads as far as the digits go: "12ab" gives 12. Text without a leading number, or a number too
// large for 32 bits, leaves 0.
int32_t DecimalValue(std::string_view text) {
  text = Trimmed(text);
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The memo that index -n names (n from 1), or nullptr.
DriverMemoEntry* MemoAt(DriverInstance& instance, int32_t index) {
  if (index >= 0) return nullptr;
  // Widened before negating, because the smallest 32-bit number has no positive counterpart. Index
  // -1 becomes 1 and picks memos[0].
  const int64_t n = -static_cast<int64_t>(index);
  if (n > static_cast<int64_t>(instance.memos.size())) return nullptr;
  return instance.memos[static_cast<size_t>(n - 1)].get();
}

// The buffer keeps its size: longer text is cut, and shorter text is padded with zeros for a
// binary memo or blanks otherwise. "AB" in a text memo of 5 becomes "AB" and three blanks, so
// nothing of the old value remains. BLOBs and indexes outside the table are declined.
std::optional<int32_t> SetMemoValue(DriverInstance& instance, OperationArguments& args) {
  DriverMemoEntry* memo = MemoAt(instance, args.index);
  if (memo == nullptr || memo->IsBlob()) return std::nullopt;
  const uint8_t pad = (memo->attributes & kMemoBinary) ? 0 : ' ';
  const size_t n = std::min(args.text.size(), memo->buffer.size());
  std::copy_n(args.text.begin(), n, memo->buffer.begin());
  std::fill(memo->buffer.begin() + static_cast<std::ptrdiff_t>(n), memo->buffer.end(), pad);
  return kNoError;
}

std::optional<int32_t> GetMemoValue(DriverInstance& instance, OperationArguments& args) {
  DriverMemoEntry* memo = MemoAt(instance, args.index);
  if (memo == nullptr || memo->IsBlob()) return std::nullopt;
  // The whole buffer is returned, padding included.
  return Answer(args, std::string(memo->buffer.begin(), memo->buffer.end()));
}

size_t MemoCount(const DriverInstance& instance) {
  // BLOBs share the table but are left out, as the memo value properties decline them too.
  return static_cast<size_t>(std::count_if(instance.memos.begin(), instance.memos.end(),
                                           [](const auto& memo) { return !memo->IsBlob(); }));
}

}  // namespace

std::optional<int32_t> PropertyNumber(const OperationArguments& args) {
  const std::string_view text = Trimmed(args.property);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the trimmed text: "29443" is accepted, while "29443x", empty text and a
  // number beyond 32 bits are not taken as property numbers.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<int32_t> SetFrameworkProperty(DriverInstance& instance, FileDeclaration&,
                                            OperationArguments& args) {
  const std::optional<int32_t> number = PropertyNumber(args);
  if (!number) return std::nullopt;
  switch (*number) {
    case kPropTraceLine:
      WriteTraceText(instance.trace, args.text);
      return kNoError;
    case kPropTraceFile:
      // Empty or blank text stops tracing. Another name replaces the current trace file.
      SetTraceFile(instance.trace, Trimmed(args.text));
      return kNoError;
    case kPropTraceDetails:
      // Leaves allowDetails alone, so an encrypted file still shows no values unless its driver
      // string permitted them.
      instance.trace.details = SwitchedOn(args.text);
      return kNoError;
    case kPropTraceFlush:
      instance.trace.flush = SwitchedOn(args.text);
      return kNoError;
    case kPropSteppedBuild:
      instance.steppedBuildValue = DecimalValue(args.text);
      // The bit records that a value was given, which the number alone could not show when it is
      // 0.
      instance.stateWord |= kStateSteppedBuild;
      return kNoError;
    case kPropName:
      instance.name = std::string(Trimmed(args.text));
      // Marks the name as set through a property; the owner and the driver string have bits of
      // their own.
      instance.overridden |= kOverriddenName;
      return kNoError;
    case kPropOwner:
      instance.owner = std::string(Trimmed(args.text));
      instance.overridden |= kOverriddenOwner;
      return kNoError;
    case kPropDriverString:
      // Only the text is replaced; its trace options are not parsed again here, so current tracing
      // carries on unchanged.
      instance.driverString = std::string(Trimmed(args.text));
      instance.overridden |= kOverriddenDriverString;
      return kNoError;
    case kPropMemoValue:
      return SetMemoValue(instance, args);
    default:
      return std::nullopt;
  }
}

std::optional<int32_t> GetFrameworkProperty(DriverInstance& instance, FileDeclaration& file,
                                            OperationArguments& args) {
  const std::optional<int32_t> number = PropertyNumber(args);
  if (!number) return std::nullopt;
  switch (*number) {
    case kPropTraceFile:
      // traceFileName holds a name even while tracing is off, so `on` decides whether it is given
      // out.
      return Answer(args, instance.trace.on ? instance.trace.traceFileName : std::string());
    case kPropTraceDetails: return Answer(args, Flag(instance.trace.details));
    case kPropTraceFlush: return Answer(args, Flag(instance.trace.flush));
    case kPropSteppedBuild: return Answer(args, std::to_string(instance.steppedBuildValue));
    case kPropDriverName: return Answer(args, instance.driverName);
    case kPropLogoutCapable: {
      // A file without an activity record is answered as unable to log out.
      const bool logout = file.activity != nullptr && file.activity->capabilities.canLogout;
      return Answer(args, logout ? "1" : "0");
    }
    case kPropMemoCount: return Answer(args, std::to_string(MemoCount(instance)));
    case kPropFieldCount: return Answer(args, std::to_string(instance.fields.size()));
    case kPropDriverString: return Answer(args, instance.driverString);
    case kPropName: return Answer(args, instance.name);
    case kPropLabel: {
      // Fields are counted from one, so index 1 is fields[0]. An index outside the table is still
      // a success, with an empty answer.
      if (args.index < 1 || static_cast<size_t>(args.index) > instance.fields.size()) {
        return Answer(args, "");
      }
      return Answer(args, instance.fields[static_cast<size_t>(args.index - 1)].label);
    }
    case kPropThread: return Answer(args, (file.attributes & kFileThread) ? "1" : "0");
    case kPropMemoValue: return GetMemoValue(instance, args);
    // The owner can be set but has no case here, so asking for it yields no answer from this
    // function.
    default: return std::nullopt;
  }
}

std::optional<int32_t> GetFrameworkKeyProperty(DriverInstance& instance, FileDeclaration&,
                                               OperationArguments& args) {
  const std::optional<int32_t> number = PropertyNumber(args);
  const DriverKeyEntry* key = instance.KeyEntry(args.key);
  if (!number || key == nullptr) return std::nullopt;
  const bool hasComponent =
      args.index >= 1 && static_cast<size_t>(args.index) <= key->components.size();
  // Stays null for an index outside 1 to the number of components; the two component cases then
  // answer with empty text, which for the ascending property is also the answer for a descending
  // component.
  const DriverKeyComponent* component =
      hasComponent ? &key->components[static_cast<size_t>(args.index - 1)] : nullptr;
  const uint32_t bits = key->attributes;
  switch (*number) {
    case kPropName: return Answer(args, key->externalName);
    case kPropLabel: return Answer(args, key->label);
    case kPropComponentCount: return Answer(args, std::to_string(key->componentCount));
    // An INDEX reports duplicates as allowed even without the DUP attribute.
    case kPropDuplicates: return Answer(args, Flag(bits & (kDriverKeyDup | kDriverKeyIndex)));
    case kPropOpt: return Answer(args, Flag(bits & kDriverKeyOpt));
    case kPropNocase: return Answer(args, Flag(bits & kDriverKeyNocase));
    case kPropPrimary: return Answer(args, Flag(bits & kDriverKeyPrimary));
    case kPropComponentField:
      // Field and key numbers are stored from zero and answered from one.
      return Answer(args, component ? std::to_string(component->field->number + 1) : "");
    case kPropComponentAscending:
      return Answer(args, Flag(component != nullptr && !component->descending));
    case kPropKeyNumber: return Answer(args, std::to_string(key->number + 1));
    case kPropKeyKind: return Answer(args, (bits & kDriverKeyIndex) ? "INDEX" : "KEY");
    default: return std::nullopt;
  }
}

}  // namespace kv::filesvc
