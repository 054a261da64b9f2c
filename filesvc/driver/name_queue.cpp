/*
 * Keeps every live name queue in one process-wide map from handle to entries, under a single mutex
 * that each function holds for its whole call. The functions look a handle up before using it, so
 * a dead one has no effect.
 */
#include "filesvc/driver/name_queue.h"

#include <map>
#include <mutex>

namespace kv::filesvc {

namespace {

struct Queues {
  std::mutex mutex;
  std::map<NameQueueHandle, std::vector<std::string>> entries;
  NameQueueHandle last = 0;
};

// Allocated once and never deleted, so the map stays usable during static destruction.
Queues& All() {
  static Queues* const queues = new Queues;
  return *queues;
}

}  // namespace

NameQueueHandle NewNameQueue() {
  Queues& q = All();
  std::lock_guard<std::mutex> hold(q.mutex);
  const NameQueueHandle handle = ++q.last;
  // Indexing inserts the empty vector that makes the handle live.
  q.entries[handle];
  return handle;
}

void FreeNameQueue(NameQueueHandle queue) {
  Queues& q = All();
  std::lock_guard<std::mutex> hold(q.mutex);
  q.entries.erase(queue);
}

bool AppendToNameQueue(NameQueueHandle queue, const std::string& name) {
  Queues& q = All();
  std::lock_guard<std::mutex> hold(q.mutex);
  // Uses find because indexing would create a queue for a dead handle.
  auto it = q.entries.find(queue);
  if (it == q.entries.end()) return false;
  it->second.push_back(name);
  return true;
}

bool IsNameQueue(NameQueueHandle queue) {
  Queues& q = All();
  std::lock_guard<std::mutex> hold(q.mutex);
  return q.entries.count(queue) != 0;
}

std::vector<std::string> NameQueueEntries(NameQueueHandle queue) {
  Queues& q = All();
  std::lock_guard<std::mutex> hold(q.mutex);
  auto it = q.entries.find(queue);
  return it == q.entries.end() ? std::vector<std::string>{} : it->second;
}

void ClearNameQueue(NameQueueHandle queue) {
  Queues& q = All();
  std::lock_guard<std::mutex> hold(q.mutex);
  auto it = q.entries.find(queue);
  if (it != q.entries.end()) it->second.clear();
}

}  // namespace kv::filesvc
