// NameQueues: queues of names that a program asks the runtime for, so that a
// driver can fill one that the program names in a text (SEND "PNMQ=n" of the
// Velmarix driver fills queue n with the table names of a file).
//
// A queue belongs to the runtime; the program knows it only by the handle
// NewNameQueue gave it, and a driver reaches it only through that handle. A
// number in a program's text that is not a live handle names no queue, so no
// text can make a driver write anywhere else. Handles start at 1 and are
// never given out twice. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::filesvc {

using NameQueueHandle = uint64_t;

// A new, empty queue.
NameQueueHandle NewNameQueue();
// Ends the queue; its handle names nothing afterwards.
void FreeNameQueue(NameQueueHandle queue);
// Appends one entry; false when `queue` names no queue.
bool AppendToNameQueue(NameQueueHandle queue, const std::string& name);
// Whether `queue` names a live queue.
bool IsNameQueue(NameQueueHandle queue);
// The entries in the order they were appended (none for a dead handle).
std::vector<std::string> NameQueueEntries(NameQueueHandle queue);
// Empties the queue.
void ClearNameQueue(NameQueueHandle queue);

}  // namespace kv::filesvc
