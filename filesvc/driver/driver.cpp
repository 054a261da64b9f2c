/*
 * Supplies the neutral behaviour of a driver: checks that find no fault, steps that change nothing
 * and a handler call without a wrapper. Constructing a driver also draws its identity number from
 * a process-wide counter.
 */
#include "filesvc/driver/driver.h"

#include <atomic>

#include "platform/clock.h"

namespace kv::filesvc {

namespace {

// fetch_add answers the value before the addition, so the first driver gets 1 and the next 2. The
// numbers follow construction order and should not be stored beyond the process.
int32_t NextIdentity() {
  static std::atomic<int32_t> next{1};
  return next.fetch_add(1);
}

}  // namespace

Driver::Driver() : identity_(NextIdentity()) {}

Driver::~Driver() = default;

std::unique_ptr<DriverInstance> Driver::NewInstance() {
  return std::make_unique<DriverInstance>();
}

std::optional<DeclarationFault> Driver::CheckField(const DriverFieldEntry&, uint64_t&) const {
  return std::nullopt;
}

std::optional<DeclarationFault> Driver::CheckTables(const DriverInstance&) const {
  return std::nullopt;
}

std::string Driver::RecordPosition(DriverInstance&, FileDeclaration&, const DriverKeyEntry*) {
  return {};
}

// The text is made at once, so false tells the caller that no note is waiting to be turned into
// text.
bool Driver::NoteReadPosition(DriverInstance& instance, FileDeclaration& file,
                              const DriverKeyEntry* key) {
  instance.lastReadPosition = RecordPosition(instance, file, key);
  return false;
}

std::string Driver::NotedReadPosition(DriverInstance& instance, FileDeclaration&) {
  return instance.lastReadPosition;
}

void Driver::BeginOperation(int32_t, FileDeclaration&) {}

void Driver::EndOperation(int32_t, FileDeclaration&) {}

int32_t Driver::CheckDamaged(int32_t, DriverInstance&, FileDeclaration&) { return 0; }

int32_t Driver::RunHandler(int32_t, DriverInstance&, FileDeclaration&,
                           const std::function<int32_t()>& handler) {
  return handler();
}

// Blocks the operating thread for the whole pause, with whatever locks that thread holds.
void Driver::WaitBeforeRetry(int32_t, FileDeclaration&, uint32_t milliseconds) {
  platform::Sleep(milliseconds);
}

int32_t Driver::AfterOperationStep(int32_t, DriverInstance&, FileDeclaration&,
                                   int32_t result) {
  return result;
}

}  // namespace kv::filesvc
