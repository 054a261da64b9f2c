#include "engine/store/engine_fault.h"

#include <optional>

#include "filesvc/errors/message_overrides.h"

namespace kv::engine {

namespace {

// The override code under which the environment file may replace the fault
// message; the engine has no error code of its own for it.
constexpr int32_t kFaultMessageOverride = 4101;

}  // namespace

EngineFault::EngineFault(int number)
    : number_(number), what_("Velmarix engine fault " + std::to_string(number)) {}

void Fault(int number) { throw EngineFault(number); }

std::string FaultMessage(bool operating_on_file) {
  if (!operating_on_file) return std::string();
  if (std::optional<std::string> text = filesvc::MessageOverrides::Find(kFaultMessageOverride)) {
    return *text;
  }
  return "Possible data corruption in file";
}

std::string FaultMessage(int number, bool operating_on_file) {
  if (number == kFaultFileReplaced && operating_on_file) {
    return "The file was replaced or removed while it was open";
  }
  return FaultMessage(operating_on_file);
}

}  // namespace kv::engine
