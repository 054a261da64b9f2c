// The machine's durable-write latency: the median time of writing one 4 KiB
// block and fdatasync-ing it, in a scratch file of the benchmark directory
// (so on the file system the stores use).
#pragma once

#include <string>

namespace kv::bench {

// Seconds per fdatasync (median of `rounds`); 0 when the file cannot be used.
double MeasureFlushLatency(const std::string& dir, int rounds);

}  // namespace kv::bench
