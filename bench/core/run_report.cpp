// Machine, build and store settings of a run.
#include "bench/core/run_report.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <thread>

#include "bench/core/engine_store.h"
#include "bench/core/lmdb_store.h"
#include "bench/core/scratch_dir.h"
#include "bench/core/sqlite_store.h"

namespace kv::bench {
namespace {

// Gathers facts about the host, build and data set when the report is printed and writes them as
// one text block. The CPU model and kernel lookups fall back to an "unknown" text when their
// source gives nothing, so the report still prints. Key bounds are found by walking the records,
// and the store descriptions come from the adapters themselves.
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown CPU";
}

std::string Kernel() {
  struct utsname u {};
  if (uname(&u) != 0) return "unknown kernel";
  return std::string(u.sysname) + " " + u.release;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  // The text takes 16 characters plus the terminator, so it fits; the time is local.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&now));
  return text;
}

size_t KeyLengthBound(const PeopleRecords& data, bool longest) {
  // Each start value loses to the first record: lengths 12, 9 and 20 give 9 as the shortest and 20
  // as the longest. With no records the start value itself is returned.
  size_t best = longest ? 0 : SIZE_MAX;
  for (const KvRecord& r : data.ascending()) {
    best = longest ? std::max<size_t>(best, r.key_length) : std::min<size_t>(best, r.key_length);
  }
  return best;
}

}  // namespace

void PrintRunSettings(std::ostream& out, const BenchOptions& options, const PeopleRecords& data,
                      const std::string& scratch_dir) {
  // The scratch directory must still exist here, because its file system type is queried by path.
  // The "10 slices" is literal text and has to be kept equal to kCommitRounds in store_bench.cpp.
  // As for the ratios, 2 ms for the engine against 4 ms gives 0.5.
  out << "\nSettings\n"
      << "  machine:  " << std::thread::hardware_concurrency() << " cores, " << CpuModel() << ", "
      << Kernel() << "; run " << Today() << "\n"
      << "  build:    " << KV_BUILD_TYPE << ", " << KV_COMPILER << "\n"
      << "  data:     " << data.size() << " People records, keys " << KeyLengthBound(data, false)
      << "-" << KeyLengthBound(data, true) << " bytes (mean " << data.mean_key_length()
      << "), values " << kPeopleValueLength << " bytes; the same bytes for every store\n"
      << "  files:    " << scratch_dir << " on " << ScratchDir::FileSystemType(scratch_dir) << "\n"
      << "  engine:   " << EngineFileSettings() << "; memory: memory-only PhysicalFile\n"
      << "  sqlite:   " << SqliteDescription(options.sqlite) << "\n"
      << "  lmdb:     " << LmdbDescription() << "\n"
      << "  timing:   wall clock, mean of the rounds; each workload runs the three stores in "
      << "interleaved rounds (" << options.iterations << " per load/lookup case, 10 slices of "
      << "the commit case) after one untimed warm-up each; opening, closing and removing "
      << "stores untimed; a file load includes its final commit\n"
      << "  ratios:   engine time / other time, below 1 = engine faster\n\n";
}

}  // namespace kv::bench
