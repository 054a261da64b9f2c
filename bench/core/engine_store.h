// EngineStore: the workloads on the engine's storage core.
//
// A RecordTree over a PhysicalFile: memory-only, or a real file opened
// read/write, deny all (one opener, so no per-operation locks), created and
// truncated. Records go in as the engine stores them, key then data. A
// commit is the page store's two-phase Commit, which flushes (fdatasync)
// four times. Ascending loads append through CursorInsert, random loads go
// through Insert, lookups through FindExact.
#pragma once

#include <memory>
#include <string>

#include "bench/core/kv_store.h"

namespace kv::bench {

// `dir` is ignored for a memory store.
std::unique_ptr<KvStore> MakeEngineStore(Medium medium, const std::string& dir);

// The open mode of a file store, for the report.
const char* EngineFileSettings();

}  // namespace kv::bench
