// Engine work that no file operation frames.
//
// Inside a driver operation an EngineFault ends the operation with the file
// system error. Some work of the engine runs outside every operation: the
// commit and close of a thread's files when the thread ends, and of the
// process's files when the process ends. There a fault has nobody to answer
// to; it is a fatal runtime error whose text is the fault message followed by
// the fault number in parentheses ("Possible data corruption in file (N)"),
// and the program ends through the runtime's fatal path. Running out of
// memory there is the runtime's out-of-memory fault. Nothing is thrown out of
// RunOutsideOperation, so it may be called from destructors.
#pragma once

#include <functional>
#include <string>

namespace kv::engine {

// The text of the fatal runtime error for fault `number`.
std::string OutsideOperationFaultText(int number);

// Runs `work`; a fault inside it ends the program as said above.
void RunOutsideOperation(const std::function<void()>& work) noexcept;

}  // namespace kv::engine
