/*
 * Decides whether a pending area is to be discarded, going from the file's marker to the control
 * file it names and then to the number listed there. Every doubtful outcome answers true, which
 * keeps the old state.
 */
#include "engine/tx/transactional_file.h"
#include "engine/tx/transaction_recovery.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "engine/store/engine_fault.h"
#include "engine/store/record_catalogue.h"
#include "engine/tx/transaction_control_file.h"
#include "engine/tx/transaction_marker.h"

namespace kv::engine {

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(10);

std::string ControlFileOf(PhysicalFile& file, const TransactionMarker& marker) {
  if (marker.control_file != kPlaceholderControlFile) return marker.control_file;
  // Without an underlying file the name is empty, which yields the default name with no directory.
  return DefaultControlFile(file.os_file() != nullptr ? file.os_file()->name() : std::string());
}

}  // namespace

bool TransactionUnfinished(PhysicalFile& file) {
  try {
    const std::optional<TransactionMarker> marker = ReadTransactionMarker(file);
    if (!marker) return false;
    const std::string name = ControlFileOf(file, *marker);
    TransactionalFile control;
    int rc;
    // Only kErrorAccessDenied is retried, with no limit on the tries; any other result ends the
    // loop.
    while ((rc = OpenControlFile(control, name, kControlFileCheckMode)) == kErrorAccessDenied) {
      std::this_thread::sleep_for(kRetryPause);
    }
    if (rc != 0) return true;
    // A commit unlists its number between its two phases, so an absent number means every first
    // phase ended.
    return ControlFileLists(control, marker->number);
  } catch (const EngineFault&) {
    // A state whose marker or control file cannot be read is not known to
    // be complete.
    return true;
  }
}

}  // namespace kv::engine
